// Batch list files: a box and its files for every line.
#pragma once

#include <string>

#include "boxes/make_box.h"
#include "boxes/run_options.h"
#include "boxes/send_files.h"
#include "io/event_sink.h"
#include "platform/platform.h"

namespace sackkpr {

// For every line "[FLAVOUR] address file-argument...": makes the box, of the flavour that a first
// word names (normal, hold, crash, direct, immediate or its initial; a word that begins with "H"
// is hold), and sends every file argument into it. The lifetime and list mode in
// force apply to every line, the hold box of -H does not. A line whose first word begins with "#"
// or ";" is a comment; one with a word longer than a path or an address that is none is said
// with its number and skipped. "" reads standard input.
void RunList(Platform& platform, EventSink& sink, BoxMaker& maker, Sender& sender,
             const std::string& list_file_name, const InForce& in_force);

}  // namespace sackkpr

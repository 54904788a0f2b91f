/*
 * Carries out the box operations under one loaded configuration. The constructor loads the
 * settings, builds the maker and the sender from them and reports the problems that loading found.
 * Each operation here holds the directory trees first, then hands its work to the maker, the
 * sender or a free function, all on the same platform and sink.
 */
#include "boxes/box_desk.h"

#include "boxes/expire_boxes.h"
#include "boxes/run_list.h"
#include "boxes/show_boxes.h"

namespace sackkpr {

// Members are initialised in the order the class declares them, so settings_ must stay declared
// ahead of maker_ and sender_, which are constructed from it.
BoxDesk::BoxDesk(Platform& platform, EventSink& sink, IniFile& config, Registry& registry, int jobs)
    : platform_(platform),
      sink_(sink),
      registry_(registry),
      settings_(LoadSettings(config, &platform)),
      maker_(platform, sink, settings_, registry),
      sender_(platform, sink, settings_, jobs) {
  if (!settings_.unknown_style.empty())
    sink.Report(events::UnknownBoxStyle{settings_.unknown_style});
  if (!settings_.unknown_domain.empty()) {
    sink.Report(events::UnknownDomain{settings_.unknown_domain});
  }
  for (const std::string& text : settings_.no_addresses) sink.Report(events::NoOwnAddress{text});
  for (const UnknownKey& key : settings_.unknown_keys) {
    sink.Report(events::UnknownKey{config.Name(), key.line, key.key, key.meant, key.blanks});
  }
}

void BoxDesk::HoldTrees() {
  // A failure is the answer of every operation below them.
  (void)platform_.HoldTree(settings_.box_root);
  if (!settings_.outbound.empty()) (void)platform_.HoldTree(settings_.outbound);
  for (size_t i = 1; i < settings_.networks.list.size(); ++i) {
    if (!settings_.networks.list[i].outbound.empty()) {
      (void)platform_.HoldTree(settings_.networks.list[i].outbound);
    }
  }
}

void BoxDesk::Poll(const std::string& address, Flavour flavour) {
  HoldTrees();
  if (settings_.outbound.empty()) return sink_.Report(events::PollNeedsOutbound{address});
  // Lifetime 0 registers nothing, and the final false asks for the box without making its
  // directory: a poll needs only a flow file in the outbound.
  const std::optional<Box> box = maker_.MakeBox(address, flavour, 0, false);
  if (box) sender_.Poll(*box);
}

void BoxDesk::RunList(const std::string& list_file_name, const InForce& in_force) {
  HoldTrees();
  sackkpr::RunList(platform_, sink_, maker_, sender_, list_file_name, in_force);
  // Once for the whole list, after its last line, where SendFiles finishes after each argument.
  sender_.Finish();
}

void BoxDesk::ShowBoxes(const ShowRequest& request, const std::optional<std::string>& address) {
  HoldTrees();
  sackkpr::ShowBoxes(platform_, sink_, settings_, registry_, request, address);
}

void BoxDesk::ExpireBoxes() {
  HoldTrees();
  sackkpr::ExpireBoxes(platform_, sink_, settings_.box_root, registry_, maker_.made());
}

}  // namespace sackkpr

#include "boxes/copy_file.h"

#include <cerrno>
#include <system_error>

#include "boxes/listings.h"
#include "io/event_lines.h"
#include "io/read_only.h"
#include "io/rewrite_file.h"
#include "text/path.h"

namespace sackkpr {

void FileCopier::Make(CopyWork& work) {
  work.opened = OpenSource(work);
  // One that may not be read is passed over by a wildcard, and said when it was asked for by
  // name.
  const Result& step = work.opened;
  if (step == kAccessDenied && step.error() != EISDIR && step.error() != EINVAL) {
    work.stage = CopyWork::Stage::kUnreadable;
    return;
  }
  // A copy long enough to watch has its name checked first; a small one gets its whole line
  // once it is done, and the name it takes is checked as it takes it.
  work.watched = step.ok() && work.before.size >= kWatchedSize;
  if (work.watched) {
    work.stage = CopyWork::Stage::kWatched;
    return;
  }
  Continue(work);
}

void FileCopier::Continue(CopyWork& work) {
  CopyAndName(work);
  // A source kept as it is has nothing more to do: it closes on the thread that copied it.
  if (work.stage == CopyWork::Stage::kDone) work.in = File();
}

void FileCopier::CopyAndName(CopyWork& work) {
  work.stage = CopyWork::Stage::kDone;
  // The copy grows where no mailer can see it and takes its own name only once it is whole. It
  // has its source's permissions, as with cp: a private source gives a private copy.
  Result step = work.opened;
  if (step.ok()) {
    step = platform_.CreateTemporary(work.box_path, work.before.permissions, &work.temp, &work.out);
  }
  work.named = Result(kFailed);
  if (!step.ok()) {
    work.why = Why(step);
    return;
  }
  if (!CopyVerified(work)) return Discard(work);
  // binkd sends the file's time along: the receiver sees the file's own date, not the hour it
  // was queued.
  if (const Result dated = platform_.SetModified(work.out.handle(), work.before.modified_ns);
      !dated.ok()) {
    work.why = Why(dated);
    return Discard(work);
  }
  if (work.action != SendAction::kKeep) {
    work.stage = CopyWork::Stage::kVerified;
    return;
  }
  work.named = NameCopy(work);
}

void FileCopier::Discard(CopyWork& work) {
  work.out = File();
  if (!work.temp.empty()) (void)platform_.Erase(work.temp);
}

Result FileCopier::OpenSource(CopyWork& work) {
  const std::string source = work.dir + work.name;
  // Opened for reading only, so that a source that may be read is sent, whoever owns it and
  // whatever its write bits; one to be truncated for writing too where it may be, as it is cut
  // through this very handle.
  const bool cut = work.action == SendAction::kTruncate;
  Result opened =
      platform_.Open(source, cut ? Access::kReadWrite : Access::kRead, &work.in, &work.before);
  // A link is never truncated through; what it leads to may still be copied, and stays whole.
  const bool link = opened.error() == static_cast<int>(std::errc::too_many_symbolic_link_levels);
  if (cut && (opened == kAccessDenied || link)) {
    work.cut_refused = opened;
    opened = platform_.Open(source, Access::kRead, &work.in, &work.before);
  }
  return opened;
}

bool FileCopier::CopyVerified(CopyWork& work) {
  int64_t written = 0;
  FileStamp after;
  const Handle in = work.in.handle();
  Result step = CopyData(in, work.out.handle(), work.before.size, &written);
  if (step.ok()) step = platform_.Stamp(in, &after);
  if (!step.ok()) {
    work.why = Why(step);
  } else if (after.size != written) {
    work.why = "the copy has " + std::to_string(written) + " of the source's " +
               std::to_string(after.size) + " bytes";
  } else if (work.action != SendAction::kKeep && after != work.before) {
    // A source that goes afterwards must not have changed meanwhile: what a writer added to it
    // would be lost.
    work.why = kSourceChanged;
  }
  return work.why.empty();
}

void FileCopier::Name(CopyWork& work, const Result& synced) {
  work.named = synced;
  if (synced.ok()) {
    work.named = NameCopy(work);
  } else {
    Discard(work);
  }
}

Result FileCopier::NameCopy(CopyWork& work) {
  const std::string& destination = work.destination;
  File out = std::move(work.out);
  const Result named = platform_.NameTemporary(out.handle(), work.temp, destination);
  const Result closed = out.Close();
  if (named == kOk && closed == kOk) return kOk;
  // What failed to close whole goes again, under whichever name it had by then.
  if (named == kOk) {
    (void)platform_.Erase(destination);
  } else if (!work.temp.empty()) {
    (void)platform_.Erase(work.temp);
  }
  return named == kOk ? closed : named;
}

Result FileCopier::CopyData(Handle in, Handle out, int64_t size, int64_t* written) {
  if (buffer_.empty()) return kOk;  // no buffer copies no byte
  const Result kernel = platform_.CopyRange(in, out, size, written);
  if (kernel != kOk && kernel != kNotSupported) return kernel;
  // The kernel may stop short, even copy nothing at first (files whose size it does not know):
  // the rest is read, from where it stopped.
  if (kernel == kOk && *written == size) return kOk;
  for (;;) {
    size_t got = 0;
    const Result read = platform_.Read(in, buffer_.data(), buffer_.size(), &got);
    if (!read.ok() || got == 0) return read;
    const Result put = platform_.Write(out, buffer_.data(), got);
    if (!put.ok()) return put;
    *written += static_cast<int64_t>(got);
  }
}

void FileCopier::Prepare(CopyWork& work, const Result& box_synced) {
  const std::string source = work.dir + work.name;
  const std::string& destination = work.destination;
  const Handle in = work.in.handle();
  work.outcome = events::Copy::kFailed;
  if (work.named != kOk) return;
  if (!box_synced.ok()) {
    (void)platform_.Erase(destination);  // maybe not on the disk
    work.why = Why(box_synced);
    return;
  }
  // Writers that open the source wait from here until it is gone, so that nothing they add is
  // lost with it; one that has it open already could add at any moment, and so it stays.
  const Result lease = platform_.HoldOff(in, HoldOp::kLease);
  work.leased = lease == kOk;
  FileStamp now, named;
  // Right before it goes, the source must still be the file that was copied, as it was.
  if (lease == kLockBusy || platform_.Stamp(in, &now) != kOk || now != work.before ||
      platform_.StampOf(source, &named) != kOk || named != work.before) {
    (void)platform_.Erase(destination);
    work.why = lease == kLockBusy ? "another program has the source open, so it stays whole"
                                  : kSourceChanged;
    return;
  }
  // A read-only source is copied and kept, also where this process could change it anyway
  // (root): the owner's write bit says it is not to be changed.
  work.outcome = events::Copy::kSourceKept;
  if (ReadOnly(now)) {
    work.why = Why(Result(kAccessDenied, 0));
    return;
  }
  if (work.action == SendAction::kTruncate) {
    const Result cut = platform_.Truncate(in, 0);
    if (cut == kOk) work.outcome = events::Copy::kCopied;
    // A source opened for reading alone cannot be cut, for the reason its opening gave.
    work.why = cut == kOk ? "" : Why(work.cut_refused.ok() ? cut : work.cut_refused);
    return;
  }
  SetAside(work);
}

void FileCopier::SetAside(CopyWork& work) {
  // The source leaves its name first: a writer that opens that name from now on makes a new file.
  const std::string source = work.dir + work.name;
  Result moved;
  const std::string aside = FirstFreeName(PrivateStem(platform_, source, true, kAsideSuffix),
                                          kAsideSuffix, [&](const std::string& name) {
                                            moved = platform_.Rename(source, name, false);
                                            return moved == kAlreadyExists;
                                          });
  if (moved == kOk) {
    work.aside = aside;
  } else {
    work.why = Why(moved);
  }
}

void FileCopier::Complete(CopyWork& work) {
  const Handle in = work.in.handle();
  if (!work.aside.empty()) {
    const std::string source = work.dir + work.name;
    FileStamp now;
    if ((work.leased && platform_.HoldOff(in, HoldOp::kCheckLease) != kOk) ||
        platform_.Stamp(in, &now) != kOk || now != work.before) {
      // It gets its name back, and what the writer adds stays in it.
      (void)platform_.Rename(work.aside, source, false);
      (void)platform_.Erase(work.destination);
      work.outcome = events::Copy::kFailed;
      work.why = kSourceChanged;
    } else if (const Result erased = platform_.Erase(work.aside); erased == kOk) {
      work.outcome = events::Copy::kCopied;
    } else {
      (void)platform_.Rename(work.aside, source, false);
      work.why = Why(erased);
    }
  }
  if (work.leased) (void)platform_.HoldOff(in, HoldOp::kEndLease);
  work.in = File();
}

}  // namespace sackkpr

/*
 * Plays a whole file system in memory, with a disk that can lose what was not synced. `names_`
 * maps normalised paths to shared inodes as the running program sees them, while `durable_` holds
 * the names that would survive a crash; likewise an inode has its current `data` and its `synced`
 * data. Opening a file puts an entry with its own position and lock into `open_`, and reads and
 * writes go through that to the inode. Only a sync carries contents or names over to the durable
 * side, and Reboot() goes back to that side. Switches and counters let tests make single
 * operations fail.
 */
#include "memory_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "text/path.h"

namespace sackkpr::testing {

namespace {

// Close and Sync recognise the console by this number, which keeps the failure switches for files
// away from it.
constexpr Handle kConsole = 1;

// The key of a name: absolute, normalised, without a trailing separator but for the root.
std::string Key(const std::string& name) {
  std::string key = NormalizePath("/", name);
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

// Expects a result of Key(), which has a slash at least at its start: "/a/b" gives "/a", "/a"
// gives "/", and the root is its own parent.
std::string Parent(const std::string& key) {
  const size_t slash = key.rfind('/');
  return slash == 0 ? "/" : key.substr(0, slash);
}

bool Below(const std::string& key, const std::string& dir) {
  // The added slash keeps "/data" from counting as below "/da".
  const std::string prefix = dir == "/" ? dir : dir + "/";
  return key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0;
}

// Directly in `dir`.
bool In(const std::string& key, const std::string& dir) {
  return Below(key, dir) && key != "/" && Parent(key) == dir;
}

// As Linux refuses a name with a part longer than 255 bytes, or longer than a path may be.
bool PartTooLong(const std::string& name) {
  if (name.size() > kPathMax) return true;
  size_t part = 0;
  for (const char c : name) {
    part = c == '/' ? 0 : part + 1;
    if (part > 255) return true;
  }
  return false;
}
const Result kNameTooLong{kNotFound, ENAMETOOLONG};

}  // namespace

// The root is on the disk from the start, as Reboot() keeps an entry only if its parent was kept.
MemoryHost::MemoryHost() {
  process.arguments = {};
  process.executable = "/usr/bin/sackkpr";
  process.id = 4242;
  names_["/"] = NewInode(true, 0755);
  durable_ = names_;
}

// Makes missing parents first, up to the root, and enters each in the durable names too, so a
// prepared tree survives Reboot().
void MemoryHost::PutDir(const std::string& name) {
  const std::string key = Key(name);
  if (key != "/" && !At(Parent(key))) PutDir(Parent(key));
  if (!At(key)) names_[key] = NewInode(true, 0755);
  durable_[key] = names_[key];
}

// The contents count as synced at once. An existing name gets a new inode; handles open on the old
// one keep the old data.
void MemoryHost::PutFile(const std::string& name, const std::string& data, uint32_t permissions) {
  const std::string key = Key(name);
  PutDir(Parent(key));
  auto inode = NewInode(false, permissions);
  inode->data = inode->synced = data;
  names_[key] = durable_[key] = inode;
}

// The pointer leads into the inode, so it is good only while that inode lives: replacing or
// erasing the file may end it.
const std::string* MemoryHost::Data(const std::string& name) const {
  const auto inode = At(name);
  return inode && !inode->dir ? &inode->data : nullptr;
}

bool MemoryHost::IsDir(const std::string& name) const {
  const auto inode = At(name);
  return inode && inode->dir;
}

// Gives full paths without `dir` itself; directories end in a slash, so an empty one left behind
// shows as well.
std::vector<std::string> MemoryHost::Tree(const std::string& dir) const {
  std::vector<std::string> tree;
  const std::string top = Key(dir);
  for (const auto& [key, inode] : names_) {
    if (Below(key, top)) tree.push_back(inode->dir ? key + "/" : key);
  }
  return tree;
}

void MemoryHost::Reboot() {
  Names kept;
  // An entry whose directory is gone from the disk went with it.
  for (const auto& [key, inode] : durable_) {
    // Needs parents to come before their children, as in sorted order, where "/a" precedes "/a/b".
    if (key == "/" || kept.count(Parent(key)) != 0) kept[key] = inode;
  }
  for (auto& [key, inode] : kept) inode->data = inode->synced;
  names_ = durable_ = kept;
  // Locks vanish with the open files. A File still held from before gets EBADF, since
  // `next_handle_` runs on and does not give its number out again.
  open_.clear();
}

// Like chmod, moves the change time and leaves the modification time; a missing name is ignored.
void MemoryHost::SetPermissions(const std::string& name, uint32_t permissions) {
  if (const auto inode = At(name)) {
    inode->permissions = permissions;
    Touch(*inode, false);
  }
}

// Compares inodes, not names: after a replacement, a lock on the old file does not make the new
// one locked.
bool MemoryHost::Locked(const std::string& name) const {
  const auto inode = At(name);
  return inode && std::any_of(open_.begin(), open_.end(), [&](const auto& open) {
           return open.second.locked && open.second.inode == inode;
         });
}

// A lock belongs to one opening of the file, so two handles in the same process exclude each
// other, while taking it again through the same handle succeeds. Waiting does not block here: it
// fails at once with EDEADLK if another handle holds the lock.
Result MemoryHost::HoldOff(Handle handle, HoldOp op) {
  Open_* open = Find(handle);
  if (open == nullptr) return {kFailed, EBADF};
  // Nobody else opens a file here: a lease never breaks.
  if (op != HoldOp::kLock && op != HoldOp::kWaitLock) return kOk;
  for (const auto& [other, other_open] : open_) {
    if (other != handle && other_open.locked && other_open.inode == open->inode) {
      return op == HoldOp::kLock ? Result(kLockBusy, EWOULDBLOCK) : Result(kFailed, EDEADLK);
    }
  }
  open->locked = true;
  return kOk;
}

// The clock stands at noon of `today`, hence the 12:00:00 in the expected log lines.
LocalTime MemoryHost::LocalNow() { return {seconds, today, 12, 0, 0}; }

Result MemoryHost::OpenConsole(File* file, FileStamp* stamp) {
  // The console has no inode, so operations that need one refuse it with EBADF; Write must
  // therefore look for the console first.
  open_[kConsole] = Open_{nullptr, 0, true, true, false, {}};
  *file = File(kConsole);
  file->Bind(this);
  if (stamp != nullptr) {
    *stamp = FileStamp();
    stamp->regular = false;
    stamp->terminal = terminal;
  }
  return kOk;
}

std::shared_ptr<MemoryHost::Inode> MemoryHost::NewInode(bool dir, uint32_t permissions) {
  auto inode = std::make_shared<Inode>();
  inode->dir = dir;
  // Numbers are not used again, so a file put in place of another is told apart by its stamp.
  inode->number = next_inode_++;
  inode->permissions = permissions;
  inode->modified_ns = inode->changed_ns = Tick();
  return inode;
}

// Takes names in any spelling, or keys. The shared pointer keeps the inode alive even if its name
// is erased meanwhile.
std::shared_ptr<MemoryHost::Inode> MemoryHost::At(const std::string& name) const {
  const auto found = names_.find(Key(name));
  return found == names_.end() ? nullptr : found->second;
}

// kAlreadyExists is tested last, so it means that nothing else stands in the way. Move and MakeDir
// count on this order when they treat that one result differently.
Result MemoryHost::MayMake(const std::string& name) const {
  if (PartTooLong(name)) return kNameTooLong;
  const std::string key = Key(name);
  const auto dir = At(Parent(key));
  if (!dir) return {kNotFound, ENOENT};
  if (!dir->dir) return {kNotFound, ENOTDIR};
  if (At(key)) return {kAlreadyExists, EEXIST};
  return kOk;
}

// The pointer holds until the handle is closed or Reboot() clears the table.
MemoryHost::Open_* MemoryHost::Find(Handle handle) {
  const auto found = open_.find(handle);
  return found == open_.end() ? nullptr : &found->second;
}

// Every opening starts at position 0 and unlocked, even when others share the inode.
Result MemoryHost::Hand(std::shared_ptr<Inode> inode, bool append, File* file) {
  const Handle handle = next_handle_++;
  open_[handle] = Open_{std::move(inode), 0, append, false, false, {}};
  *file = File(handle);
  file->Bind(this);
  return kOk;
}

void MemoryHost::Touch(Inode& inode, bool contents) {
  inode.changed_ns = Tick();
  if (contents) inode.modified_ns = inode.changed_ns;
}

FileStamp MemoryHost::StampOfInode(const Inode& inode) const {
  FileStamp stamp;
  stamp.device = 1;
  stamp.inode = inode.number;
  // A directory has no data of its own and reports a fixed size.
  stamp.size = inode.dir ? 4096 : static_cast<int64_t>(inode.data.size());
  stamp.modified_ns = inode.modified_ns;
  stamp.changed_ns = inode.changed_ns;
  stamp.permissions = inode.permissions;
  stamp.regular = !inode.dir;
  return stamp;
}

Result MemoryHost::Open(const std::string& name, Access access, File* file, FileStamp* stamp) {
  *file = File();
  if (access == Access::kConsole) return OpenConsole(file, stamp);
  // An empty name means standard input: a fresh inode outside `names_`, so each opening reads the
  // whole text from its start.
  if (access == Access::kReadText && name.empty()) {
    auto input = NewInode(false, 0600);
    input->data = standard_input;
    return Hand(input, false, file);
  }
  if (PartTooLong(name)) return kNameTooLong;
  if (access == Access::kDirectory) {
    const std::string key = Key(name.empty() ? "/" : name);
    if (!IsDir(key)) return {kNotFound, ENOENT};
    if (stamp != nullptr) *stamp = StampOfInode(*At(key));
    const Result handed = Hand(At(key), false, file);
    // Marks the handle as a directory's, by which Sync knows to make entries durable instead of
    // contents.
    open_[file->handle()].dir = key;
    return handed;
  }
  auto inode = At(name);
  // Only appending creates a missing file. Its name goes into `names_` alone, so until a sync
  // covers the directory a reboot loses it.
  if (!inode && access == Access::kAppend) {
    if (const Result may = MayMake(name); !may.ok()) return may;
    inode = NewInode(false, 0644);
    names_[Key(name)] = inode;
    Renamed();
  }
  if (!inode) return {kNotFound, ENOENT};
  if (inode->dir) return {kAccessDenied, EISDIR};
  const bool writes =
      access == Access::kWrite || access == Access::kReadWrite || access == Access::kAppend;
  // The owner's write bit decides, with no exception for root.
  if (writes && (inode->permissions & 0200) == 0) return {kAccessDenied, EACCES};
  if (stamp != nullptr) *stamp = StampOfInode(*inode);
  return Hand(inode, access == Access::kAppend, file);
}

Result MemoryHost::CreateTemporary(const std::string& dir, uint32_t permissions,
                                   const std::string& like, std::string* temp_name, File* file) {
  *file = File();
  temp_name->clear();
  if (!IsDir(dir)) return {kNotFound, ENOENT};
  const auto source = like.empty() ? nullptr : At(like);
  // A file made like another takes its mode unchanged; otherwise the mask acts as a umask of 002
  // would, turning 0666 into 0664.
  auto inode = NewInode(false, source ? source->permissions : permissions & 0775);
  // Without a name, `temp_name` stays empty and the file is reachable only by its handle, until
  // Name() enters it.
  if (!unnamed_files) {
    const std::string stem = Key(dir) + (Key(dir) == "/" ? "" : "/") + ".sackkpr.";
    const std::string name = FirstFreeName(stem + std::to_string(process.id), "",
                                           [&](const std::string& n) { return At(n) != nullptr; });
    if (const Result may = MayMake(name); !may.ok()) return may;
    names_[name] = inode;
    Renamed();
    *temp_name = name;
  }
  return Hand(inode, false, file);
}

Result MemoryHost::Name(const std::string& from, Handle unnamed, const std::string& to,
                        bool replace) {
  // A temporary with a name is renamed. One without is linked by its handle, and there `replace`
  // plays no part: an existing `to` gives kAlreadyExists.
  if (!from.empty()) return Move(from, to, replace);
  Open_* open = Find(unnamed);
  if (open == nullptr || !open->inode) return {kFailed, EBADF};
  if (const Result may = MayMake(to); !may.ok()) return may;
  names_[Key(to)] = open->inode;
  Renamed();
  return kOk;
}

Result MemoryHost::Move(const std::string& from, const std::string& to, bool replace) {
  const std::string from_key = Key(from), to_key = Key(to);
  const auto inode = At(from_key);
  if (!inode) return {kNotFound, ENOENT};
  Result may = MayMake(to_key);
  // Lifts just the refusal for an existing file; a missing parent or a directory at the target
  // still stops the move.
  if (may == kAlreadyExists && replace && !IsDir(to_key)) may = kOk;
  if (!may.ok()) return may;
  // Comes after the checks, so a file moved onto itself without `replace` is still refused.
  if (from_key == to_key) return kOk;
  // A directory takes what lies below it along.
  Names moved;
  for (auto it = names_.begin(); it != names_.end();) {
    if (it->first == from_key || Below(it->first, from_key)) {
      // Moving "/a" to "/b" turns "/a/x" into "/b/x". The new names are gathered apart, so this
      // loop cannot meet them while it walks the map.
      moved[to_key + it->first.substr(from_key.size())] = it->second;
      it = names_.erase(it);
    } else {
      ++it;
    }
  }
  // Overwrites the entry of a replaced file; its inode lives on while a handle has it open.
  for (auto& [key, moved_inode] : moved) names_[key] = moved_inode;
  Touch(*inode, false);
  Renamed();
  return kOk;
}

Result MemoryHost::Close(Handle handle) {
  // The handle and its lock are gone even when the close then reports a failure, so a second close
  // gets EBADF.
  if (open_.erase(handle) == 0) return {kFailed, EBADF};
  return fail_close && handle != kConsole ? Result(kFailed, EIO) : Result();
}

Result MemoryHost::Read(Handle handle, void* buffer, size_t size, size_t* done, int64_t at) {
  *done = 0;
  Open_* open = Find(handle);
  if (open == nullptr || !open->inode) return {kFailed, EBADF};
  if (at < kWhereItStands) return {kFailed, EINVAL};
  if (!TakeRead(&size)) return {kFailed, EIO};
  const std::string& data = open->inode->data;
  const bool here = at == kWhereItStands;
  // Beyond the end nothing is read and the result is still kOk, with `done` 0. With 10 bytes,
  // position 8 and size 4, two bytes are read and the position becomes 10.
  const size_t from = std::min(static_cast<size_t>(here ? open->position : at), data.size());
  *done = std::min(size, data.size() - from);
  if (*done != 0) std::memcpy(buffer, data.data() + from, *done);
  // A read at a given offset leaves the position alone, as pread does.
  if (here) open->position = static_cast<int64_t>(from + *done);
  return kOk;
}

Result MemoryHost::Write(Handle handle, const void* buffer, size_t size) {
  Open_* open = Find(handle);
  if (open == nullptr) return {kFailed, EBADF};
  const char* bytes = static_cast<const char*>(buffer);
  if (open->console) {
    out.append(bytes, size);
    return kOk;
  }
  // Refused before any byte changes, so a failed write leaves the file as it was.
  if (!TakeWrite(size)) return {kDiskFull, ENOSPC};
  std::string& data = open->inode->data;
  // Set anew for each write, so appending lands at the end even if another handle made the file
  // longer.
  if (open->append) open->position = static_cast<int64_t>(data.size());
  const size_t at = static_cast<size_t>(open->position);
  // A position beyond the end leaves a gap of NUL bytes: 3 bytes of data, position 5 and size 2
  // make 7 bytes, with 3 and 4 zero.
  if (data.size() < at + size) data.resize(at + size);
  data.replace(at, size, bytes, size);
  open->position = static_cast<int64_t>(at + size);
  Touch(*open->inode, true);
  return kOk;
}

Result MemoryHost::Stamp(Handle handle, FileStamp* stamp) {
  Open_* open = Find(handle);
  if (open == nullptr || !open->inode) return {kFailed, EBADF};
  *stamp = StampOfInode(*open->inode);
  return kOk;
}

Result MemoryHost::StampOf(const std::string& name, bool, FileStamp* stamp) {
  if (PartTooLong(name)) return kNameTooLong;
  const auto inode = At(name);
  if (!inode) return {kNotFound, ENOENT};
  *stamp = StampOfInode(*inode);
  return kOk;
}

Result MemoryHost::CopyRange(Handle in, Handle out_handle, int64_t size, int64_t* copied) {
  *copied = 0;
  if (NoKernelCopy()) return kNotSupported;
  // Success with nothing copied, which a caller must not take for a finished copy unless the
  // source is at its end.
  if (kernel_copies_nothing) return kOk;
  Open_* from = Find(in);
  if (from == nullptr || !from->inode || Find(out_handle) == nullptr) return kNotSupported;
  const std::string& data = from->inode->data;
  const size_t at = std::min(static_cast<size_t>(from->position), data.size());
  const size_t n = std::min(static_cast<size_t>(size), data.size() - at);
  // A copy of the bytes, because both handles may share an inode and Write may then resize the
  // very string being read.
  const std::string piece = data.substr(at, n);
  // On failure the source keeps its position and `copied` stays 0, so the same range can be tried
  // again.
  if (const Result written = Write(out_handle, piece.data(), n); !written.ok()) return written;
  from->position = static_cast<int64_t>(at + n);
  *copied = static_cast<int64_t>(n);
  return kOk;
}

Result MemoryHost::Adjust(Handle handle, const FileChange& change) {
  Open_* open = Find(handle);
  if (open == nullptr || !open->inode) return {kFailed, EBADF};
  if (change.size) {
    if (fail_truncate) return {kAccessDenied, EACCES};
    open->inode->data.resize(static_cast<size_t>(*change.size));
    Touch(*open->inode, true);
  }
  // Must follow the resize, which sets the modification time itself and would overwrite the one
  // asked for.
  if (change.modified_ns) {
    Touch(*open->inode, false);
    open->inode->modified_ns = *change.modified_ns;
  }
  return kOk;
}

// With `owner_of` empty, the question is whether this program may write the file, and `rights` is
// filled even when the answer is EACCES. Otherwise the answer is a fixed owner who may write.
Result MemoryHost::Rights(const std::string& name, const std::string& owner_of,
                          OwnerRights* rights) {
  const auto inode = At(name);
  if (!inode || (!owner_of.empty() && !IsDir(owner_of))) return {kNotFound, ENOENT};
  if (owner_of.empty()) {
    const bool writes = (inode->permissions & 0200) != 0;
    *rights = OwnerRights{"", false, writes};
    return writes ? Result() : Result(kAccessDenied, EACCES);
  }
  *rights = OwnerRights{"ftn", true, true};
  return kOk;
}

Result MemoryHost::Sync(Handle handle, SyncOp op) {
  if (op == SyncOp::kFileSystem) {
    if (!whole_syncs) return kNotSupported;
    // Files open without a name yet too.
    for (auto& [key, inode] : names_) inode->synced = inode->data;
    for (auto& [open_handle, open] : open_) {
      if (open.inode) open.inode->synced = open.inode->data;
    }
    // Takes over erased and moved names as well as new ones.
    durable_ = names_;
    return kOk;
  }
  // Starting a sync promises nothing yet: the durable state stays as it is.
  if (handle == kConsole || op == SyncOp::kStart) return kOk;
  Open_* open = Find(handle);
  if (open == nullptr || !open->inode) return {kFailed, EBADF};
  // A directory's sync is neither logged nor failed by the switches, which are a file's.
  if (!open->dir.empty()) {
    SyncEntries(open->dir);
    return kOk;
  }
  if (!TakeSync()) return {kFailed, EIO};
  // Covers the contents only. A new file synced this way still vanishes on Reboot() if its
  // directory was not synced.
  open->inode->synced = open->inode->data;
  return kOk;
}

Result MemoryHost::Erase(const std::string& name) {
  log += "erase ";
  if (fail_erase) return {kAccessDenied, EACCES};
  const auto inode = At(name);
  if (!inode) return {kNotFound, ENOENT};
  if (inode->dir) return {kAccessDenied, EISDIR};
  // The durable name remains, so a reboot before the directory is synced brings the file back;
  // open handles keep their data.
  names_.erase(Key(name));
  Renamed();
  return kOk;
}

Result MemoryHost::HoldTree(const std::string& dir) {
  const auto inode = At(dir);
  if (!inode) return {kNotFound, ENOENT};
  return inode->dir ? Result() : Result(kNotFound, ENOTDIR);
}

Result MemoryHost::MakeDir(const std::string& name) {
  if (const Result may = MayMake(name); !may.ok()) {
    // An existing directory gives kAlreadyExists, which a caller can accept; a file in its place
    // is a plain failure.
    return may == kAlreadyExists && !IsDir(name) ? Result(kFailed, EEXIST) : may;
  }
  names_[Key(name)] = NewInode(true, 0755);
  Renamed();
  return kOk;
}

// Looks at direct entries only. Subdirectories and files that `keep` claims stay and so does the
// directory, but the files already erased are not brought back.
Result MemoryHost::EmptyAndRemoveDir(const std::string& name,
                                     const std::function<bool(const FileStamp&)>& keep,
                                     std::vector<ErasedFile>* erased) {
  const std::string key = Key(name);
  const auto dir = At(key);
  if (!dir) return {kNotFound, ENOENT};
  if (!dir->dir) return {kAccessDenied, ENOTDIR};
  bool left = false;
  for (auto it = names_.begin(); it != names_.end();) {
    if (!In(it->first, key)) {
      ++it;
    } else if (it->second->dir || keep(StampOfInode(*it->second))) {
      left = true;
      ++it;
    } else {
      // Recorded before the erase, which makes the iterator's entry invalid. For "/b/x" in "/b"
      // the name recorded is "x".
      erased->push_back(
          {it->first.substr(key.size() + 1), static_cast<int64_t>(it->second->data.size())});
      it = names_.erase(it);
    }
  }
  if (!left) names_.erase(key);
  Renamed();
  return left ? Result(kAccessDenied, ENOTEMPTY) : Result();
}

// Makes the durable entries directly in `key` match the current ones, removals included. Deeper
// entries stay; Reboot() drops those whose directory is gone.
void MemoryHost::SyncEntries(const std::string& key) {
  for (auto it = durable_.begin(); it != durable_.end();) {
    it = In(it->first, key) ? durable_.erase(it) : std::next(it);
  }
  for (const auto& [name, inode] : names_) {
    if (In(name, key)) durable_[name] = inode;
  }
}

Result MemoryHost::ListDir(const std::string& dir, std::vector<DirEntry>* entries) {
  entries->clear();
  const std::string key = Key(dir);
  const auto inode = At(key);
  if (!inode) return {kNotFound, ENOENT};
  if (!inode->dir) return {kNotFound, ENOTDIR};
  for (const auto& [name, entry] : names_) {
    if (!In(name, key)) continue;
    // The root already ends in its slash, so one byte is cut there; for "/d/x" in "/d" it is
    // three, leaving "x".
    entries->push_back({name.substr(key == "/" ? 1 : key.size() + 1),
                        entry->dir ? DirEntry::Kind::kDirectory : DirEntry::Kind::kFile});
  }
  return kOk;
}

}  // namespace sackkpr::testing

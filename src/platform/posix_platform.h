// The real host layer on POSIX. Every operation is virtual so that tests can wrap one.
#pragma once

#include "platform/platform.h"

namespace sackkpr {

class PosixPlatform : public Platform {
 public:
  PosixPlatform(int argc, char** argv);
  PosixPlatform() = default;

  std::vector<std::string> Arguments() override;
  std::string ExecutablePath() override;
  int DayOfMonth() override;
  uint64_t FreeMemory() override;
  int ProcessId() override;

  bool ConsoleIsTerminal() override;
  void ConsoleWrite(std::string_view bytes) override;
  void ConsoleFlush() override;

  int Open(const std::string& name, uint8_t mode, Handle* handle) override;
  int OpenText(const std::string& name, Handle* handle) override;
  int Create(const std::string& name, Handle* handle) override;
  int CreateNew(const std::string& name, Handle* handle) override;
  int CreateTemporary(const std::string& dir, std::string* temp_name, Handle* handle) override;
  int NameTemporary(Handle handle, const std::string& temp_name, const std::string& name) override;
  int Read(Handle handle, void* buffer, size_t size, size_t* done) override;
  int Write(Handle handle, const void* buffer, size_t size, size_t* done) override;
  int Seek(Handle handle, int64_t position) override;
  int FileSize(Handle handle, int64_t* size) override;
  int Truncate(Handle handle, int64_t size) override;
  int Sync(Handle handle) override;
  int Close(Handle handle) override;
  int Erase(const std::string& name) override;
  bool Exists(const std::string& name) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Replace(const std::string& from, const std::string& to) override;
  int CopyOwnership(const std::string& from, Handle handle) override;
  bool IsReadOnly(const std::string& name) override;

  int OpenLocked(const std::string& name, bool wait, Handle* handle, std::string* target) override;
  int Lock(Handle handle) override;

  int MakeDir(const std::string& name) override;
  int RemoveDir(const std::string& name) override;
  int ChangeDir(const std::string& name) override;
  int SyncDir(const std::string& dir) override;
  int CurrentDir(std::string* dir) override;
  int FindFiles(const std::string& mask, uint8_t attributes,
                std::vector<std::string>* names) override;
  std::string FullPath(const std::string& name) override;

 private:
  std::vector<std::string> arguments_;
  // The current directory as last read; only ChangeDir changes it.
  std::string current_dir_;
};

// Splits each argument at blanks and control characters and drops the empty pieces.
std::vector<std::string> SplitArguments(int argc, char** argv);

}  // namespace sackkpr

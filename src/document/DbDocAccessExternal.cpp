// The accesses to files in the file system, and the file operations they share. Every call
// that reaches the file system goes through platform/os with the path in its native form; the
// accesses themselves keep the backslash form the format stores.
#include <ios>
#include <memory>
#include <string>

#include <api/ApiBufferId.h>
#include <api/ApiExternalBufferAccess.h>
#include <os/File.h>
#include <os/FileBuf.h>
#include <os/Fs.h>
#include <tools/ApiSysFile.h>

#include "DbDocAccess.h"
#include "DbDocument.h"

namespace {

// The block the first read of an access goes through.
constexpr std::streamsize kInputBlockSize = 65536;

std::string native(RWClassicCString const& path) { return os::toNativePath(path.std()); }

// The directory that holds `path`'s entry: "." for a bare name.
std::string directoryOf(RWClassicCString const& path) {
  RWClassicCString dir = ApiSysFilePath(path).directory();
  return dir.isNull() ? std::string(".") : native(dir);
}

// Removes a file this library made and no longer wants, even when it was left read-only; a
// link there is removed itself. Nothing there is no failure.
void discardFile(RWClassicCString const& path) {
  const std::string p = native(path);
  os::setFileAttributesNormal(p);
  os::deleteFile(p);
}

// Hands a closed file's content to durable storage.
bool syncClosedFile(RWClassicCString const& path) {
  std::unique_ptr<os::File> file = os::File::open(native(path), os::File::kReadWrite);
  if (!file) return false;
  const bool synced = file->sync();
  return file->close() && synced;
}

}  // namespace

// ------------------------------------------------------------------ DbExternalBufferAccess

DbExternalBufferAccess::DbExternalBufferAccess() : DbBufferAccess(), fileBuf_(), path_() {}

DbExternalBufferAccess::~DbExternalBufferAccess() = default;

void DbExternalBufferAccess::setData(ApiDocument const& document, RWClassicCString typeName) {
  path_ = RWClassicCString();
  auto const* pathDocument = dynamic_cast<DbPathDocument const*>(&document);
  if (!pathDocument) return;
  pathDocument->getPath(path_);
  if (pathDocument->isFolder()) path_ += "/";
  path_ += ".";
  path_ += typeName;
}

RWClassicCString DbExternalBufferAccess::ntPath() const {
  std::string p = path_.std();
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  return RWClassicCString(std::move(p));
}

RWClassicCString DbExternalBufferAccess::osPath() const { return ntPath(); }

RWClassicCString DbExternalBufferAccess::inputOpenPath() const { return osPath(); }

RWClassicCString DbExternalBufferAccess::outputOpenPath() const { return osPath(); }

bool DbExternalBufferAccess::openBufferForInput(std::basic_filebuf<char>& buf) const {
  // An access that names no file must not open one relative to the working directory.
  if (path_.isNull()) return false;
  const RWClassicCString p = inputOpenPath();
  if (!ApiSysFileAccess::fileExists(RWClassicCString(native(p)))) return false;
  return os::openFileBuf(buf, native(p), std::ios_base::in | std::ios_base::binary);
}

bool DbExternalBufferAccess::openBufferForOutput(std::basic_filebuf<char>& buf) const {
  if (path_.isNull()) return false;
  return os::openFileBuf(buf, native(outputOpenPath()),
                         std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
}

std::basic_streambuf<char>* DbExternalBufferAccess::inputBuffer() {
  if (fileBuf_.is_open()) fileBuf_.close();
  if (!openBufferForInput(fileBuf_)) return nullptr;
  // Installs the block on the first use only; its result is not needed.
  if (!fileBuf_.ioBlock()) fileBuf_.installIoBlock(kInputBlockSize);
  return &fileBuf_;
}

std::basic_streambuf<char>* DbExternalBufferAccess::outputBuffer() {
  if (fileBuf_.is_open()) fileBuf_.close();
  return openBufferForOutput(fileBuf_) ? &fileBuf_ : nullptr;
}

// ------------------------------------------------------------ DbBackedUpExternalBufferAccess

DbBackedUpExternalBufferAccess::DbBackedUpExternalBufferAccess()
    : DbExternalBufferAccess(), state_(BackupState::none) {}

DbBackedUpExternalBufferAccess::~DbBackedUpExternalBufferAccess() {
  // A backup whose writing failed can never be used: it goes with the access. A good one stays
  // for whoever uses it.
  finishBackup();
  if (state_ == BackupState::failed) removeFileBackup();
}

DbDocAccess::AccessType DbBackedUpExternalBufferAccess::type() const {
  return backedUpExternalBufferAccessType;
}

RWClassicCString DbBackedUpExternalBufferAccess::backupOsPath() const {
  return osPath() + ".tmp";
}

RWClassicCString DbBackedUpExternalBufferAccess::outputOpenPath() const { return backupOsPath(); }

void DbBackedUpExternalBufferAccess::finishBackup() const {
  if (state_ != BackupState::writing) return;
  DbFileBuf& buf = fileBuf();
  if (buf.is_open()) {
    // close() answers null when any write, flush or close failed since the backup was opened.
    const bool synced = buf.syncToDisk();
    const bool closed = buf.close() != nullptr;
    state_ = synced && closed ? BackupState::synced : BackupState::failed;
  } else {
    // The caller closed it; what it wrote is not known to be durable yet.
    state_ = buf.hadError() ? BackupState::failed : BackupState::none;
  }
}

std::basic_streambuf<char>* DbBackedUpExternalBufferAccess::inputBuffer() {
  finishBackup();
  return DbExternalBufferAccess::inputBuffer();
}

std::basic_streambuf<char>* DbBackedUpExternalBufferAccess::outputBuffer() {
  if (fileBuf().is_open()) fileBuf().close();
  state_ = BackupState::none;
  if (path().isNull()) return nullptr;
  // A backup left by a crash is garbage; it may be read-only, or a link that opening it for
  // writing would follow.
  discardFile(backupOsPath());
  std::basic_streambuf<char>* buf = DbExternalBufferAccess::outputBuffer();
  if (buf) state_ = BackupState::writing;
  return buf;
}

bool DbBackedUpExternalBufferAccess::useFileBackup() const {
  finishBackup();
  const RWClassicCString backup = backupOsPath();
  if (state_ == BackupState::failed) {
    removeFileBackup();
    return false;
  }
  DbManipulateFiles files;
  if (path().isNull() || os::access(native(backup), 0) != 0) {
    state_ = BackupState::none;
    return true;
  }
  // A file still open for reading would keep the old file from being replaced on Windows.
  if (fileBuf().is_open()) fileBuf().close();
  if (state_ != BackupState::synced && !syncClosedFile(backup)) {
    removeFileBackup();
    return false;
  }
  if (!files.renameFile(backup, osPath())) {
    removeFileBackup();
    return false;
  }
  state_ = BackupState::none;
  return os::syncDirectory(directoryOf(osPath()));
}

void DbBackedUpExternalBufferAccess::removeFileBackup() const {
  if (state_ == BackupState::writing && fileBuf().is_open()) fileBuf().close();
  state_ = BackupState::none;
  if (path().isNull()) return;
  discardFile(backupOsPath());
}

// ------------------------------------------------------------ DbSpecifiedExternalBufferAccess

DbSpecifiedExternalBufferAccess::DbSpecifiedExternalBufferAccess()
    : DbExternalBufferAccess(), bufferId_() {}

DbSpecifiedExternalBufferAccess::~DbSpecifiedExternalBufferAccess() = default;

DbDocAccess::AccessType DbSpecifiedExternalBufferAccess::type() const {
  return specifiedExternalBufferAccessType;
}

void DbSpecifiedExternalBufferAccess::setBufferId(ApiBufferId const& id) {
  bufferId_ = id.toString();
}

RWClassicCString DbSpecifiedExternalBufferAccess::openPath() const { return osPath() + bufferId_; }

RWClassicCString DbSpecifiedExternalBufferAccess::getBufferPath() const { return openPath(); }

RWClassicCString DbSpecifiedExternalBufferAccess::inputOpenPath() const { return openPath(); }

RWClassicCString DbSpecifiedExternalBufferAccess::outputOpenPath() const { return openPath(); }

bool DbSpecifiedExternalBufferAccess::getInputBuffer(ApiExternalBufferAccess& buf) const {
  return openBufferForInput(buf);
}

bool DbSpecifiedExternalBufferAccess::getOutputBuffer(ApiExternalBufferAccess& buf) const {
  return openBufferForOutput(buf);
}

// ------------------------------------------------------------------ DbManipulateFiles

bool DbManipulateFiles::copyFile(RWClassicCString const& from, RWClassicCString const& to) const {
  return os::copyFile(native(from), native(to), true);
}

bool DbManipulateFiles::doesFileExist(RWClassicCString const& path) const {
  return os::access(native(path), 0) == 0;
}

void DbManipulateFiles::removeFile(RWClassicCString const& path) const {
  os::deleteFile(native(path));
}

bool DbManipulateFiles::renameFile(RWClassicCString const& from,
                                   RWClassicCString const& to) const {
  if (!doesFileExist(from)) return true;
  // One step: `to` is replaced, never first deleted, so a good file is there at every moment.
  return os::renamePath(native(from), native(to)) == 0;
}

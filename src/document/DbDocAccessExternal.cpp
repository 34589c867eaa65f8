// The accesses to files in the file system, and the file operations they share. Every call
// that reaches the file system goes through platform/os with the path in its native form; the
// accesses themselves keep the backslash form the format stores.
#include <ios>
#include <memory>
#include <string>

#include <modeldb/platform/api/ApiBufferId.h>
#include <modeldb/platform/api/ApiExternalBufferAccess.h>
#include <modeldb/platform/os/File.h>
#include <modeldb/platform/os/FileBuf.h>
#include <modeldb/platform/os/Fs.h>
#include <modeldb/platform/os/Lock.h>
#include <modeldb/platform/tools/ApiSysFile.h>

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

// Hands a closed file's content to durable storage. With `check`, the file must hold exactly
// *size bytes; without, its size is stored in *size.
bool syncClosedFile(RWClassicCString const& path, std::uint64_t* size, bool check,
                    std::string* err) {
  std::unique_ptr<os::File> file = os::File::open(native(path), os::File::kReadWrite, err);
  if (!file) return false;
  const std::int64_t n = file->size(err);
  bool ok = n >= 0 && file->sync(err);
  if (ok && check && static_cast<std::uint64_t>(n) != *size) {
    ok = false;
    if (err) {
      *err = "save '" + native(path) + "': the backup holds " + std::to_string(n) +
             " bytes, but this save wrote " + std::to_string(*size) +
             ": another writer changed it";
    }
  }
  if (ok && !check) *size = static_cast<std::uint64_t>(n);
  const bool closed = file->close(ok ? err : nullptr);
  return ok && closed;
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

bool DbExternalBufferAccess::setError(std::string const& text) const {
  errorText_ = text;
  return false;
}

namespace {

// The reason a buffer failed to open, as the file seam gave it.
std::string openFailure(std::basic_filebuf<char> const& buf, std::string const& path) {
  if (auto const* own = dynamic_cast<os::FileBuf const*>(&buf)) {
    if (!own->errorText().empty()) return own->errorText();
  }
  return "open '" + path + "': cannot be opened";
}

}  // namespace

bool DbExternalBufferAccess::openBufferForInput(std::basic_filebuf<char>& buf) const {
  clearError();
  // An access that names no file must not open one relative to the working directory.
  if (path_.isNull()) return setError("open: the document names no file");
  const std::string p = native(inputOpenPath());
  if (!ApiSysFileAccess::fileExists(RWClassicCString(p))) {
    return setError("open '" + p + "': no such file");
  }
  if (os::openFileBuf(buf, p, std::ios_base::in | std::ios_base::binary)) return true;
  return setError(openFailure(buf, p));
}

bool DbExternalBufferAccess::openBufferForOutput(std::basic_filebuf<char>& buf) const {
  clearError();
  if (path_.isNull()) return setError("open: the document names no file");
  const std::string p = native(outputOpenPath());
  if (os::openFileBuf(buf, p, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary)) {
    return true;
  }
  return setError(openFailure(buf, p));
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
    : DbExternalBufferAccess(),
      state_(BackupState::none),
      backupBytes_(0),
      lockWaitMillis_(kDefaultLockWaitMillis),
      lock_() {}

DbBackedUpExternalBufferAccess::~DbBackedUpExternalBufferAccess() {
  // A backup whose writing failed can never be used: it goes with the access. A good one stays
  // for whoever uses it. Running out of memory here leaves at worst a stale backup, which the
  // next save removes; the lock goes with its member in any case.
  try {
    finishBackup();
    if (state_ == BackupState::failed) removeFileBackup();
  } catch (...) {
  }
  releaseLock();
}

DbDocAccess::AccessType DbBackedUpExternalBufferAccess::type() const {
  return backedUpExternalBufferAccessType;
}

RWClassicCString DbBackedUpExternalBufferAccess::backupOsPath() const {
  return osPath() + ".tmp";
}

RWClassicCString DbBackedUpExternalBufferAccess::outputOpenPath() const { return backupOsPath(); }

bool DbBackedUpExternalBufferAccess::takeLock() const {
  if (lock_) return true;
  std::string err;
  lock_ = os::FileLock::acquire(native(osPath()), lockWaitMillis_, &err);
  return lock_ != nullptr || setError(err);
}

void DbBackedUpExternalBufferAccess::releaseLock() const { lock_.reset(); }

void DbBackedUpExternalBufferAccess::finishBackup() const {
  if (state_ != BackupState::writing) return;
  DbFileBuf& buf = fileBuf();
  backupBytes_ = buf.bytesWritten();
  if (buf.is_open()) {
    // close() answers null when any write, flush or close failed since the backup was opened.
    const bool synced = buf.syncToDisk();
    const std::int64_t size = synced ? buf.fileSize() : -1;
    const bool closed = buf.close() != nullptr;
    backupBytes_ = buf.bytesWritten();
    if (!synced || !closed) {
      state_ = BackupState::failed;
      setError(buf.errorText().empty() ? "save '" + native(backupOsPath()) + "': writing failed"
                                       : buf.errorText());
    } else if (size < 0 || static_cast<std::uint64_t>(size) != backupBytes_) {
      // Only another writer, not taking the lock, could have changed a file created new.
      state_ = BackupState::failed;
      setError("save '" + native(backupOsPath()) + "': the backup holds " + std::to_string(size) +
               " bytes, but this save wrote " + std::to_string(backupBytes_) +
               ": another writer changed it");
    } else {
      state_ = BackupState::synced;
    }
  } else if (buf.hadError()) {
    state_ = BackupState::failed;
    setError(buf.errorText());
  } else {
    // The caller closed it; what it wrote is not known to be durable yet.
    state_ = BackupState::none;
  }
}

std::basic_streambuf<char>* DbBackedUpExternalBufferAccess::inputBuffer() {
  finishBackup();
  return DbExternalBufferAccess::inputBuffer();
}

std::basic_streambuf<char>* DbBackedUpExternalBufferAccess::outputBuffer() {
  if (fileBuf().is_open()) fileBuf().close();
  state_ = BackupState::none;
  backupBytes_ = 0;
  clearError();
  if (path().isNull()) {
    setError("save: the document names no file");
    return nullptr;
  }
  if (!takeLock()) return nullptr;
  // A backup left by a crash is garbage; it may be read-only, or a link that opening it for
  // writing would follow. Removed only under the lock: no live saver is writing it.
  const RWClassicCString backup = backupOsPath();
  discardFile(backup);
  if (!fileBuf().openNew(native(backup))) {
    setError(fileBuf().errorText());
    releaseLock();
    return nullptr;
  }
  state_ = BackupState::writing;
  return &fileBuf();
}

bool DbBackedUpExternalBufferAccess::useFileBackup() const {
  finishBackup();
  if (state_ == BackupState::failed) {
    removeFileBackup();
    return false;
  }
  if (path().isNull()) {
    state_ = BackupState::none;
    return true;
  }
  const RWClassicCString backup = backupOsPath();
  // A backup this access did not write may still be another saver's: only under the lock.
  const bool mine = lock_ != nullptr;
  if (!mine) {
    state_ = BackupState::none;
    if (os::access(native(backup), 0) != 0) return true;
    if (!takeLock()) return false;
  }
  if (os::access(native(backup), 0) != 0) {
    state_ = BackupState::none;
    releaseLock();
    // The backup this access wrote is gone: the save did not happen.
    if (mine) return setError("save '" + native(backup) + "': the backup is gone");
    return true;
  }
  // A file still open for reading would keep the old file from being replaced on Windows.
  if (fileBuf().is_open()) fileBuf().close();
  std::string err;
  if (state_ != BackupState::synced && !syncClosedFile(backup, &backupBytes_, mine, &err)) {
    setError(err);
    removeFileBackup();
    return false;
  }
  if (os::renamePath(native(backup), native(osPath()), &err) != 0) {
    setError(err);
    removeFileBackup();
    return false;
  }
  state_ = BackupState::none;
  const bool durable = os::syncDirectory(directoryOf(osPath()), &err);
  if (!durable) setError(err);
  releaseLock();
  return durable;
}

void DbBackedUpExternalBufferAccess::removeFileBackup() const {
  if (state_ == BackupState::writing) {
    // The caller gives up on a failed write: keep the seam's account of it.
    if (fileBuf().hadError()) setError(fileBuf().errorText());
    if (fileBuf().is_open()) fileBuf().close();
  }
  state_ = BackupState::none;
  if (path().isNull()) return;
  // Never another saver's backup: only under the lock.
  const RWClassicCString backup = backupOsPath();
  if (lock_ || (os::access(native(backup), 0) == 0 && takeLock())) discardFile(backup);
  releaseLock();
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

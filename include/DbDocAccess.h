// Storage accesses: short-lived strategies that know where one file of one document lives and
// hand out the stream buffers its bytes move through; and the factory that maps a
// (document type, file type) pair to the kind of access that serves it.
//
// Virtual slot order is part of the interface: 0 destructor, 1 type, 2 setData; buffer accesses
// add 3 inputBuffer and 4 outputBuffer, external buffer accesses 5 inputOpenPath and
// 6 outputOpenPath; the string access's slot 3 is computeRealName.
#ifndef MODELDB_DBDOCACCESS_H
#define MODELDB_DBDOCACCESS_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include <modeldb/platform/api/ApiDocument.h>
#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/rw/RTAutoPtr.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/hash.h>

#include "DbExport.h"
#include "DbIdxBufList.h"

class ApiBufferId;
class ApiExternalBufferAccess;
class IdxBuf;
namespace os {
class FileLock;
}

// The base of every storage access. An access is filled in for one document's file by setData
// and then used for that file only.
class DB_EXPORT DbDocAccess {
 public:
  // The identifiers under which the access classes are registered in DbDocAccessRawFactory.
  // Types 9 and 13 are named by the access table but served only by classes the host
  // registers.
  enum AccessType : int {
    noAccessType = 0,
    stringAccessType = 1,
    internalBufferAccessType = 4,
    backedUpExternalBufferAccessType = 5,
    inMemoryBufferAccessType = 8,
    hostAccessType9 = 9,
    specifiedExternalBufferAccessType = 10,
    physicalPrototypeAccessType = 11,
    iStreamAccessType = 12,
    hostAccessType13 = 13
  };

  DbDocAccess();
  DbDocAccess(DbDocAccess const& other);
  DbDocAccess& operator=(DbDocAccess const& other);
  // Slot 0.
  virtual ~DbDocAccess();

  // Slot 1: the identifier this class is registered under.
  virtual AccessType type() const = 0;
  // Slot 2: fills the access in for `document`'s file whose file-type name is `typeName`
  // (DbDocument::typeToString). A document of a kind the access does not serve leaves the
  // access empty: it then names no file and hands out no buffer.
  virtual void setData(ApiDocument const& document, RWClassicCString typeName) = 0;
};

// An access whose file is read and written through stream buffers.
class DB_EXPORT DbBufferAccess : public DbDocAccess {
 public:
  DbBufferAccess();
  DbBufferAccess(DbBufferAccess const& other);
  DbBufferAccess& operator=(DbBufferAccess const& other);
  ~DbBufferAccess() override;

  // Slot 3: a stream buffer positioned at the start of the file's content, or null when the
  // file cannot be read. Owned by the access (or by what it refers to); valid until the access
  // is destroyed or asked for another buffer.
  virtual std::basic_streambuf<char>* inputBuffer() = 0;
  // Slot 4: a stream buffer that replaces the file's content, or null when the file cannot be
  // written. Ownership and lifetime as inputBuffer.
  virtual std::basic_streambuf<char>* outputBuffer() = 0;
};

// An access to a file of a path document in the file system. The file of a folder document is
// "<folder>/.<name>", of any other path document "<path>.<name>". The path is kept with
// backslashes, as the format stores it; the file system is handed its native form.
//
// Not copyable: the access owns an open file buffer.
class DB_EXPORT DbExternalBufferAccess : public DbBufferAccess {
 public:
  DbExternalBufferAccess();
  DbExternalBufferAccess(DbExternalBufferAccess const&) = delete;
  DbExternalBufferAccess& operator=(DbExternalBufferAccess const&) = delete;
  // Closes the file buffer (failures ignored).
  ~DbExternalBufferAccess() override;

  // Slot 2: the path of `typeName`'s file of `document`, which must be a path document
  // (otherwise the path stays empty and no file can be opened).
  void setData(ApiDocument const& document, RWClassicCString typeName) override;
  // Slot 3: the access's file buffer open for reading inputOpenPath(), or null when that file
  // does not exist or cannot be opened. The first successful call reads through an own block
  // of 65536 bytes. A buffer left open by an earlier call is closed first.
  std::basic_streambuf<char>* inputBuffer() override;
  // Slot 4: the access's file buffer open for writing outputOpenPath() (created or truncated),
  // or null. A buffer left open by an earlier call is closed first.
  std::basic_streambuf<char>* outputBuffer() override;

  // Why the last operation of this access that failed did so, as one line from the file seam
  // ("<operation> '<path>': <reason>"); empty when nothing failed since the buffer was last
  // opened.
  std::string const& errorText() const { return errorText_; }

 protected:
  // The path as setData built it ('/' separators as the document gave them).
  RWClassicCString const& path() const { return path_; }
  // The path with every '/' replaced by '\', the form the format stores.
  RWClassicCString osPath() const;
  // Opens `buf` on inputOpenPath() for reading in byte mode when that file exists. Whether it
  // is open afterwards; false for a missing file or a buffer that is open already.
  bool openBufferForInput(std::basic_filebuf<char>& buf) const;
  // Opens `buf` on outputOpenPath() for writing in byte mode (created or truncated). Whether it
  // is open afterwards; false for a buffer that is open already.
  bool openBufferForOutput(std::basic_filebuf<char>& buf) const;
  // The access's own file buffer. Closing it does not change what the access names, so const
  // operations may close it.
  DbFileBuf& fileBuf() const { return fileBuf_; }
  // Records why an operation failed (see errorText); false.
  bool setError(std::string const& text) const;
  void clearError() const { errorText_.clear(); }

 private:
  // The same as osPath().
  RWClassicCString ntPath() const;
  // Slot 5: the file that inputBuffer reads. osPath().
  virtual RWClassicCString inputOpenPath() const;
  // Slot 6: the file that outputBuffer writes. osPath().
  virtual RWClassicCString outputOpenPath() const;

  mutable DbFileBuf fileBuf_;
  RWClassicCString path_;
  mutable std::string errorText_;
};

// Type 5. Writes go to "<file>.tmp"; useFileBackup then puts the backup in the place of the
// file in one step, so a failed or interrupted save never costs the previous good file.
//
// One saver at a time per file: from outputBuffer until useFileBackup, removeFileBackup or the
// access's end, the access holds the file's advisory lock (os::FileLock, "<file>.lock"), which
// other accesses, threads and processes wait for (setLockWait) before they write, rename or
// remove the backup. The backup is created new (never opened when it exists), after a backup left
// by a saver that died has been removed under the lock; so no other writer shares it.
class DB_EXPORT DbBackedUpExternalBufferAccess : public DbExternalBufferAccess {
 public:
  // How long an access waits for another saver of the same file by default.
  static constexpr std::uint32_t kDefaultLockWaitMillis = 30000;

  DbBackedUpExternalBufferAccess();
  // Finishes a backup still open. A backup whose writing failed is removed; a good one stays
  // (a later useFileBackup of an access to the same file puts it in place). The lock goes.
  ~DbBackedUpExternalBufferAccess() override;

  AccessType type() const override;
  // Slot 3: as the base; a backup still being written is finished first (see useFileBackup).
  std::basic_streambuf<char>* inputBuffer() override;
  // Slot 4: the file buffer open on a new, empty backup file, or null (errorText says why: the
  // lock was not had in time, or the backup could not be created). A backup left over from an
  // earlier, failed or interrupted save is discarded first.
  std::basic_streambuf<char>* outputBuffer() override;

  // Puts the backup in the place of the file. When no backup exists: nothing, true. Otherwise
  // the backup is flushed, handed to durable storage and closed, checked to hold exactly the
  // bytes this access wrote, renamed over the file in one step (the file is never missing), and
  // the directory is synchronised. True only when all of that succeeded. On any failure (also an
  // earlier failed write into the backup) the file is left as it was and the backup is removed;
  // only a failed directory synchronisation leaves the new file in place and still answers
  // false, because it might not survive a power loss. errorText says why. An access that did not
  // write the backup itself takes the lock first. The lock goes in every case.
  bool useFileBackup() const;
  // Closes the backup if it is open (failures ignored) and deletes it, under the lock (an access
  // that does not hold it waits for it, and deletes nothing when it cannot have it). Failures
  // are ignored. The lock goes.
  void removeFileBackup() const;

  // How long outputBuffer, useFileBackup and removeFileBackup wait for another saver of the same
  // file before they give up (kDefaultLockWaitMillis unless set).
  void setLockWait(std::uint32_t millis) { lockWaitMillis_ = millis; }
  // The bytes this access wrote into its backup since its last outputBuffer, through its own
  // handle; after a successful useFileBackup, the size of the file now in place.
  std::uint64_t backupBytes() const { return backupBytes_; }

 private:
  // Where the backup stands, as far as this access knows.
  enum class BackupState { none, writing, synced, failed };

  // Slot 6: backupOsPath().
  RWClassicCString outputOpenPath() const override;
  // osPath() followed by ".tmp".
  RWClassicCString backupOsPath() const;
  // Ends a backup that this access is writing: flush, sync, size check, close. Leaves state_
  // synced or failed.
  void finishBackup() const;
  // Takes the file's lock unless held; false (errorText set) when it cannot be had in time.
  bool takeLock() const;
  void releaseLock() const;

  mutable BackupState state_;
  mutable std::uint64_t backupBytes_;
  std::uint32_t lockWaitMillis_;
  mutable std::unique_ptr<os::FileLock> lock_;  // owned; held from outputBuffer to the end
};

// Type 10. The file is a host-specified buffer file: the path followed directly by the buffer
// identifier.
class DB_EXPORT DbSpecifiedExternalBufferAccess : public DbExternalBufferAccess {
 public:
  // No buffer identifier.
  DbSpecifiedExternalBufferAccess();
  ~DbSpecifiedExternalBufferAccess() override;

  AccessType type() const override;

  void setBufferId(ApiBufferId const& id);
  // osPath() followed by the buffer identifier.
  RWClassicCString getBufferPath() const;
  // Open the caller's buffer (not owned) on the buffer file for reading / writing, as
  // openBufferForInput / openBufferForOutput. The caller closes it.
  bool getInputBuffer(ApiExternalBufferAccess& buf) const;
  bool getOutputBuffer(ApiExternalBufferAccess& buf) const;

 private:
  // Slots 5 and 6: openPath().
  RWClassicCString inputOpenPath() const override;
  RWClassicCString outputOpenPath() const override;
  RWClassicCString openPath() const;

  RWClassicCString bufferId_;
};

// Type 8. The file is the named buffer of a memory-buffer document's buffer list.
class DB_EXPORT DbInMemoryBufferAccess : public DbBufferAccess {
 public:
  // No buffer.
  DbInMemoryBufferAccess();
  // Copies refer to the same buffer.
  DbInMemoryBufferAccess(DbInMemoryBufferAccess const& other);
  DbInMemoryBufferAccess& operator=(DbInMemoryBufferAccess const& other);
  ~DbInMemoryBufferAccess() override;

  AccessType type() const override;
  // Slot 2: the buffer named `typeName` in `document`'s list, created when missing. A document
  // that is no memory-buffer document, or has no list, leaves the access without a buffer.
  void setData(ApiDocument const& document, RWClassicCString typeName) override;
  // Slot 3: the buffer, reset for reading from its start; null without a buffer.
  std::basic_streambuf<char>* inputBuffer() override;
  // Slot 4: the buffer, emptied; null without a buffer.
  std::basic_streambuf<char>* outputBuffer() override;

  // The buffer (owned by the document's list), or null.
  IdxBuf* buffer() const { return buffer_; }

 private:
  IdxBuf* buffer_;  // not owned: the buffer list owns it
};

// Type 4. The file of an internal document: the byte buffer of its internal database.
class DB_EXPORT DbInternalBufferAccess : public DbBufferAccess {
 public:
  // No document.
  DbInternalBufferAccess();
  // Copies refer to the same document.
  DbInternalBufferAccess(DbInternalBufferAccess const& other);
  DbInternalBufferAccess& operator=(DbInternalBufferAccess const& other);
  ~DbInternalBufferAccess() override;

  AccessType type() const override;
  // Slot 2: refers to `document` (shared when references own it, else a copy). `typeName` is
  // not used: an internal document has one file.
  void setData(ApiDocument const& document, RWClassicCString typeName) override;
  // Slots 3 and 4: the internal database's buffer, reset for reading / emptied for writing;
  // owned by the database. Null when the document is no internal document, or its host is not
  // set or not open.
  std::basic_streambuf<char>* inputBuffer() override;
  std::basic_streambuf<char>* outputBuffer() override;

  ApiDocumentRef const& document() const { return document_; }

 private:
  ApiDocumentRef document_;
};

// Type 1. No file at all: the document's path, full path and the last part of the full path.
class DB_EXPORT DbStringAccess : public DbDocAccess {
 public:
  // All three strings empty.
  DbStringAccess();
  DbStringAccess(DbStringAccess const& other);
  DbStringAccess& operator=(DbStringAccess const& other);
  ~DbStringAccess() override;

  AccessType type() const override;
  // Slot 2: takes `document`'s path and full path (a path document; any other leaves the
  // strings empty), then computeRealName. `typeName` is not used.
  void setData(ApiDocument const& document, RWClassicCString typeName) override;
  // Slot 3: the real name is the part of the full path string after its last '\', or else
  // after its last '/'; the whole string when it has neither or ends with that separator.
  // `document` is not looked at.
  virtual void computeRealName(ApiDocument const& document);

  void getString(RWClassicCString& out) { out = string_; }
  void getFullPathString(RWClassicCString& out) const { out = fullPathString_; }
  void getRealName(RWClassicCString& out) const { out = realName_; }

 protected:
  void setString(RWClassicCString s) { string_ = s; }
  void setFullPathString(RWClassicCString const& s) { fullPathString_ = s; }
  void setRealName(RWClassicCString& s) { realName_ = s; }

 private:
  RWClassicCString string_;
  RWClassicCString fullPathString_;
  RWClassicCString realName_;
};

// File operations of the accesses, through the platform's file seam. No state.
class DB_EXPORT DbManipulateFiles {
 public:
  // Copies `from` over `to` (an existing target is overwritten). Whether the copy succeeded.
  bool copyFile(RWClassicCString const& from, RWClassicCString const& to) const;
  // Deletes the file; failures are ignored.
  void removeFile(RWClassicCString const& path) const;
  // Puts `from` in the place of `to`, replacing an existing `to` in one step. True when `from`
  // does not exist (nothing to do) or the rename succeeded.
  bool renameFile(RWClassicCString const& from, RWClassicCString const& to) const;

 private:
  bool doesFileExist(RWClassicCString const& path) const;
};

// A (document type, file type) pair, the key of the access table.
class DB_EXPORT DbDocAccessKey {
 public:
  DbDocAccessKey(ApiDocument::DocType docType, ApiDocument::FileType fileType);
  DbDocAccessKey(DbDocAccessKey const& other);
  DbDocAccessKey& operator=(DbDocAccessKey const& other);

  bool operator==(DbDocAccessKey const& other) const;
  // (7 * fileType + 3 * docType) as a signed 32-bit integer (wrapping), then C's remainder by
  // 64: between -63 and 63, with the sign of the dividend.
  int hash() const;

  ApiDocument::DocType docType() const { return docType_; }
  ApiDocument::FileType fileType() const { return fileType_; }

 private:
  ApiDocument::DocType docType_;
  ApiDocument::FileType fileType_;
};

// The access type registered for a key.
class DB_EXPORT DbDocAccessType {
 public:
  // noAccessType.
  DbDocAccessType();
  DbDocAccessType(DbDocAccess::AccessType accessType);  // NOLINT: implicit by design
  DbDocAccessType(DbDocAccessType const& other);
  DbDocAccessType& operator=(DbDocAccessType const& other);

  DbDocAccess::AccessType accessType() const { return accessType_; }

 private:
  DbDocAccess::AccessType accessType_;
};

// The bucket function of the access table: the key's hash as an unsigned value.
struct DB_EXPORT DbDocAccessKeyHash {
  unsigned operator()(DbDocAccessKey const& key) const {
    return static_cast<unsigned>(key.hash());
  }
};

// The process-wide access table: (document type, file type) -> access type, and the creation
// of accesses through DbDocAccessRawFactory. Not synchronised, except the first the().
class DB_EXPORT DbDocAccessFactory {
 public:
  using Table = RWClassicTValHashDictionary<DbDocAccessKey, DbDocAccessType, DbDocAccessKeyHash>;

  // The process-wide table with the library's registrations; constructed on the first call
  // (safe against concurrent first calls), destroyed at unload.
  static DbDocAccessFactory& the();

  // Copies (and moves) copy the table.
  DbDocAccessFactory(DbDocAccessFactory const& other);
  DbDocAccessFactory(DbDocAccessFactory&& other);
  DbDocAccessFactory& operator=(DbDocAccessFactory const& other);
  DbDocAccessFactory& operator=(DbDocAccessFactory&& other);
  ~DbDocAccessFactory();

  // Maps the key to `accessType`, replacing an earlier registration of the key.
  void registerAccessor(ApiDocument::DocType docType, ApiDocument::FileType fileType,
                        DbDocAccess::AccessType accessType);
  // A new access of the type registered for the key, owned by the result; empty when the key
  // has no registration or no class is registered for its access type. Not filled in: see
  // DbDocument::docAccess.
  RTAutoPtr<DbDocAccess> createAccess(ApiDocument::DocType docType,
                                      ApiDocument::FileType fileType);

  // The access type registered for the key into `out`; false (out untouched) when none.
  bool findAccessType(ApiDocument::DocType docType, ApiDocument::FileType fileType,
                      DbDocAccess::AccessType& out) const;
  // The number of registered keys.
  std::size_t entries() const { return table_.entries(); }

  // The library's registrations, in the order init() makes them.
  struct Registration {
    ApiDocument::DocType docType;
    ApiDocument::FileType fileType;
    DbDocAccess::AccessType accessType;
  };
  // The first of `*count` rows; they live as long as the process.
  static Registration const* libraryRegistrations(std::size_t* count);

 private:
  // 64 buckets, then init().
  DbDocAccessFactory();
  // Registers the access table.
  void init();

  Table table_;
};

#endif  // MODELDB_DBDOCACCESS_H

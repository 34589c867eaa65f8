// DbPhysicalPrototypeAccess: the access (type 11) to a prototype kept on disk as a directory
// (or a path prefix) with one file per file type: where its files lie, copying its enhanced
// united representation into another document, and removing its files or the whole directory.
#ifndef MODELDB_DBPHYSICALPROTOTYPEACCESS_H
#define MODELDB_DBPHYSICALPROTOTYPEACCESS_H

#include <modeldb/platform/api/ApiDocument.h>
#include <modeldb/platform/rw/cstring.h>

#include "DbDocAccess.h"
#include "DbExport.h"

#include <string>

class ApiDocumentRef;
namespace os {
class Dir;
}

// The prototype's files are "<prototypePath_>.<name>"; for a folder document prototypePath_
// ends with "/", so they lie inside the folder. Removal never reaches outside the prototype:
// file names that climb out of it are refused, links (the prototype folder itself, or anything
// below it) are removed themselves and never followed, an empty path or a file-system root is
// never removed, and every step works through directories held open (os::Dir), so that nothing
// swapped for a link between one step and the next can carry it elsewhere. No mode is changed
// on anything that is not removed.
class DB_EXPORT DbPhysicalPrototypeAccess : public DbDocAccess {
 public:
  // An empty prototype path.
  DbPhysicalPrototypeAccess();
  DbPhysicalPrototypeAccess(DbPhysicalPrototypeAccess const& other);
  DbPhysicalPrototypeAccess& operator=(DbPhysicalPrototypeAccess const& other);
  ~DbPhysicalPrototypeAccess() override;

  AccessType type() const override;
  // Slot 2: the prototype path is `document`'s full path, followed by "/" for a folder
  // document. A document that is no path document leaves the path empty. `typeName` is not
  // used.
  void setData(ApiDocument const& document, RWClassicCString typeName) override;

  // `out` = the prototype path. True.
  bool getPrototypeFullPath(RWClassicCString& out) const;
  // Copies the prototype's "gmsimperf" file (file type 21) over the same file of `target`,
  // which lies in the target's folder. False when the target has no document or no string
  // access (nothing is copied then), or when the copy fails.
  bool copyEnhancedUnitedRep(ApiDocumentRef const& target);
  // Deletes "<prototype path>/<fileName>", also when it is read-only (a link there is removed
  // itself). False when that fails, and also, with an error report, when `fileName` would
  // reach outside the prototype (a ".." part, an absolute path, a drive or UNC prefix, a link
  // on the way, the prototype folder itself a link), names no file (empty, or "." last) or the
  // prototype path is empty. A file that does not exist is reported
  // ("DATABASE_FILE_DOES_NOT_EXIST") and counts as removed: true.
  bool removeFileFromPrototype(RWClassicCString const& fileName) const;
  // Removes the prototype directory with everything below it, depth first; read-only files
  // are made writable first. False when anything could not be removed (what was removed
  // stays removed), and, with an error report, for an empty path or a file-system root, which
  // are left alone. A prototype path that is itself a link: only the link is removed.
  bool removePhysicalPrototype();

 private:
  // Test-only access to the path helpers (tests/PDM).
  friend struct DbPhysicalPrototypeAccessTestPeer;

  // `out` = prototype path + "." + the file type's name. True.
  bool getFileFullPath(ApiDocument::FileType fileType, RWClassicCString& out) const;
  // `out` = the full path string of `target`'s string access (file type 6). False when
  // `target` has no document or it gives no string access.
  bool getDocumentFullPath(ApiDocumentRef const& target, RWClassicCString& out) const;
  // getDocumentFullPath + "/." + the file type's name.
  bool getDocumentFileFullPath(ApiDocumentRef const& target, ApiDocument::FileType fileType,
                               RWClassicCString& out) const;
  // Empties the directory `name` of `parent`, then removes it; a link there (also one that
  // took the directory's place meanwhile) is removed itself. Whether that succeeded.
  bool removePhysicalPrototypeWithHierarchy(os::Dir const& parent, std::string const& name) const;
  // Removes every entry of `dir`, sub-directories depth first; links are removed themselves.
  // Stops at the first entry that cannot be removed (false), also at an entry whose name is
  // not one single name. True when every entry went.
  bool emptyDirectory(os::Dir const& dir) const;

  RWClassicCString prototypePath_;
};

#endif  // MODELDB_DBPHYSICALPROTOTYPEACCESS_H

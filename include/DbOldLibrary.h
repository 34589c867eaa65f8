// DbOldAlias and DbOldName: the records through which an instance manager stores the name of
// its source document (its "old library") and a library alias beside it.
#ifndef MODELDB_DBOLDLIBRARY_H
#define MODELDB_DBOLDLIBRARY_H

#include <modeldb/platform/idx/IdxObject.h>
#include <modeldb/platform/rw/cstring.h>

#include "DbExport.h"

class IdxIFile;
class IdxOFile;
class RWvistream;
class RWvostream;

// A library alias. Stored form: the alias string.
class DB_EXPORT DbOldAlias : public IdxObject {
 public:
  // An empty alias.
  DbOldAlias();
  explicit DbOldAlias(RWClassicCString const& alias);
  DbOldAlias(DbOldAlias const& other);
  DbOldAlias& operator=(DbOldAlias const& other);
  ~DbOldAlias() override;

  // Slot 0: the alias string.
  RWvostream& write(RWvostream& os) const override;
  // Slot 1: the alias string; empty after a failed read (the stream is then failed).
  RWvistream& read(RWvistream& is) override;

  RWClassicCString const getAlias() const { return alias_; }

 private:
  RWClassicCString alias_;
};

// A document's private (old) name and its library alias. Handed to an indexed file it stores
// the private name as its own data, followed by the alias as one indexed object.
class DB_EXPORT DbOldName : public IdxObject {
 public:
  // Empty name and alias.
  DbOldName();
  // The alias is copied, then the private name.
  DbOldName(DbOldAlias const& alias, RWClassicCString const& privateName);
  DbOldName(DbOldName const& other);
  DbOldName& operator=(DbOldName const& other);
  ~DbOldName() override;

  // Slot 0: the private name.
  RWvostream& write(RWvostream& os) const override;
  // Slot 1: the private name, without the ending of a folder document's main file: a name
  // that ends in a slash, any one character and "gm" loses those four characters ("lib/.gm"
  // and "lib/xgm" read as "lib"); any other name is kept as stored.
  RWvistream& read(RWvistream& is) override;
  // Slot 2: the private name (write), then the alias as one indexed object.
  IdxOFile& writeIdx(IdxOFile& file) const override;
  // Slot 3: the private name (read), then the alias. On a failed read the file is failed.
  IdxIFile& readIdx(IdxIFile& file) override;

  RWClassicCString const& privateName() const { return privateName_; }
  DbOldAlias const& libAlias() const { return libAlias_; }

  // The name `stored` as read() keeps it (see read).
  static RWClassicCString withoutFolderEnding(RWClassicCString const& stored);

 private:
  RWClassicCString privateName_;
  DbOldAlias libAlias_;
};

#endif  // MODELDB_DBOLDLIBRARY_H

#include "DbOldLibrary.h"

#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/rw/vstream.h>

// ------------------------------------------------------------------ DbOldAlias

DbOldAlias::DbOldAlias() : IdxObject(), alias_() {}

DbOldAlias::DbOldAlias(RWClassicCString const& alias) : IdxObject(), alias_(alias) {}

DbOldAlias::DbOldAlias(DbOldAlias const& other) : IdxObject(other), alias_(other.alias_) {}

DbOldAlias& DbOldAlias::operator=(DbOldAlias const& other) {
  IdxObject::operator=(other);
  alias_ = other.alias_;
  return *this;
}

DbOldAlias::~DbOldAlias() = default;

RWvostream& DbOldAlias::write(RWvostream& os) const { return rwSaveOn(os, alias_); }

RWvistream& DbOldAlias::read(RWvistream& is) { return rwRestoreFrom(is, alias_); }

// ------------------------------------------------------------------ DbOldName

DbOldName::DbOldName() : IdxObject(), privateName_(), libAlias_() {}

DbOldName::DbOldName(DbOldAlias const& alias, RWClassicCString const& privateName)
    : IdxObject(), privateName_(privateName), libAlias_(alias) {}

DbOldName::DbOldName(DbOldName const& other)
    : IdxObject(other), privateName_(other.privateName_), libAlias_(other.libAlias_) {}

DbOldName& DbOldName::operator=(DbOldName const& other) {
  IdxObject::operator=(other);
  privateName_ = other.privateName_;
  libAlias_ = other.libAlias_;
  return *this;
}

DbOldName::~DbOldName() = default;

RWClassicCString DbOldName::withoutFolderEnding(RWClassicCString const& stored) {
  // The main file of a folder document is "<folder>/.gm": names stored from such a path end in
  // a slash, one character and "gm", and stand for the folder. The ending is recognised only
  // at the very end of the name, whatever the one character is.
  const std::size_t n = stored.length();
  if (n < 4) return stored;
  const std::string& s = stored.std();
  if (s[n - 4] != '/' || s[n - 2] != 'g' || s[n - 1] != 'm') return stored;
  return RWClassicCString(s.substr(0, n - 4));
}

RWvostream& DbOldName::write(RWvostream& os) const {
  privateName_.saveOn(os);
  return os;
}

RWvistream& DbOldName::read(RWvistream& is) {
  privateName_.restoreFrom(is);
  privateName_ = withoutFolderEnding(privateName_);
  return is;
}

IdxOFile& DbOldName::writeIdx(IdxOFile& file) const {
  write(file.vostream());
  return file << libAlias_;
}

IdxIFile& DbOldName::readIdx(IdxIFile& file) {
  read(file.vistream());
  return file >> libAlias_;
}

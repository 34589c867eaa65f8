#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxFile.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>

#include "DbForeign.h"
#include "DbObj.h"

namespace {
// Room for the ordinary handful of domains an aspect is read in.
constexpr std::size_t kReadContextCapacity = 4;
// The initial size of the memory buffer that carries one aspect from its class to its stand-in.
constexpr std::size_t kCloneBufferSize = 64;
}  // namespace

DbForeignAspect::DbForeignAspect()
    : foreignType_(unknownType),
      foreignSecondaryType_(unknownSecondaryType),
      data_(),
      readContextDomains_(kReadContextCapacity) {}

DbForeignAspect::~DbForeignAspect() = default;

IdxOFile& DbForeignAspect::writeIdx(IdxOFile& file) const { return data_.writeIdx(file); }

IdxIFile& DbForeignAspect::readIdx(IdxIFile& file) { return data_.readIdx(file); }

bool DbForeignAspect::copySpecificData(IdxObject const& other) {
  DbForeignAspect const* source = dynamic_cast<DbForeignAspect const*>(&other);
  if (!source) return false;
  if (source == this) return true;
  foreignType_ = source->foreignType_;
  foreignSecondaryType_ = source->foreignSecondaryType_;
  data_ = source->data_;
  return true;
}

DbObjAspect::Type DbForeignAspect::type() const { return foreignType_; }

DbObjAspect::SecondaryType DbForeignAspect::secondaryType() const {
  return DbObjAspect::foreignSecondaryType;
}

DbObjAspect::Type DbForeignAspect::writeType() const { return foreignType_; }

DbObjAspect::SecondaryType DbForeignAspect::writeSecondaryType() const {
  return foreignSecondaryType_;
}

bool DbForeignAspect::isModified(DbDomain const& d) const {
  return readContextDomains_.contains(&d);
}

void DbForeignAspect::addReadContextDomain(DbDomain const& d) {
  if (!readContextDomains_.contains(&d)) readContextDomains_.append(&d);
}

DbForeignAspectCreator::DbForeignAspectCreator(DbObj& obj, DbObjAspect::Type type,
                                               DbObjAspect::SecondaryType secondaryType)
    : obj_(&obj), type_(type), secondaryType_(secondaryType) {}

DbObjAspect::SecondaryType DbForeignAspectCreator::secondaryType() const {
  return DbObjAspect::foreignSecondaryType;
}

DbObjAspect* DbForeignAspectCreator::execute() {
  DbObjAspect* aspect = obj_->createAspect(type_, DbObjAspect::foreignSecondaryType);
  if (!aspect) return nullptr;
  create(*aspect);
  return aspect;
}

void DbForeignAspectCreator::create(DbObjAspect& aspect) const {
  // The host may register its own class under secondary type 7; only a real foreign aspect
  // takes the represented types.
  if (DbForeignAspect* foreign = dynamic_cast<DbForeignAspect*>(&aspect))
    foreign->setForeignTypes(type_, secondaryType_);
}

DbForeignAspectCloner::DbForeignAspectCloner(DbObj const& source, DbObj& target,
                                             DbObjAspect::Type type)
    : source_(&source), target_(&target), type_(type) {}

DbForeignAspect* DbForeignAspectCloner::computeTargetAspect() {
  if (DbObjAspect* held = target_->aspect(type_)) {
    // A real aspect is never overwritten by a stand-in.
    if (held->secondaryType() != DbObjAspect::foreignSecondaryType) return nullptr;
    return dynamic_cast<DbForeignAspect*>(held);
  }
  DbObjAspect const* source = source_->aspect(type_);
  if (!source) return nullptr;
  DbForeignAspectCreator creator(*target_, type_, source->writeSecondaryType());
  return dynamic_cast<DbForeignAspect*>(creator.execute());
}

bool DbForeignAspectCloner::execute() {
  DbForeignAspect* target = computeTargetAspect();
  if (!target) return false;
  // The target may already have held a foreign aspect while the source has nothing to give.
  DbObjAspect const* source = source_->aspect(type_);
  if (!source) return false;
  return clone(*source, *target);
}

bool DbForeignAspectCloner::clone(DbObjAspect const& source, DbForeignAspect& target) {
  IdxBuf buffer(kCloneBufferSize);
  buffer.resetAsOutputStreamBuf();
  bool written;
  {
    IdxOFile out(&buffer, IdxFile::portableBinary);
    out << source;
    // The reader accepts the memory only once the writer has closed it.
    written = out.close();
  }
  if (!written) return false;
  buffer.resetAsInputStreamBuf();
  IdxIFile in(&buffer, IdxFile::portableBinary);
  in >> target;
  return in.good();
}

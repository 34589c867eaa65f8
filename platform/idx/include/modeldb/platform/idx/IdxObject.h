// IdxObject: the serialisable base of everything the model stores through the indexed-file
// layer (nodes, headers, records, documents).
//
// An object handed to IdxOFile is written as one framed object: its own data (writeIdx, which
// by default is write() on the file's virtual stream), then its registered numbered sub-objects,
// then the data of its derived I/O commands whose willWrite() is true. Reading (IdxIFile) mirrors
// it: readIdx, then each sub-object frame into the registered object of that number, then each
// derived-command frame into the command at that position. Data a reader does not consume or
// does not know is skipped by the frame's length. The byte format is in docs/file-format.md.
//
// Virtual slot order is part of the interface: 0 write, 1 read, 2 writeIdx, 3 readIdx,
// 4 copySpecificData, 5 getDerivedCommands, 6 getStreamType, 7 destructor.
#ifndef PLATFORM_IDX_IDXOBJECT_H
#define PLATFORM_IDX_IDXOBJECT_H

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include <modeldb/platform/idx/IdxFile.h>
#include <modeldb/platform/rw/RTAutoPtr.h>
#include <modeldb/platform/rw/tvector.h>

class RWvostream;
class RWvistream;
class IdxOFile;
class IdxIFile;
class IdxIOCommand;
class IdxObjWriter;

class IdxObject {
 public:
  IdxObject() = default;
  // Copies carry no sub-object registrations: those point into the object they belong to.
  IdxObject(const IdxObject&) {}
  IdxObject& operator=(const IdxObject&) { return *this; }

  // Slot 0. The object's own data on a virtual stream. Default: nothing.
  virtual RWvostream& write(RWvostream& os) const;
  // Slot 1. Default: nothing.
  virtual RWvistream& read(RWvistream& is);
  // Slot 2. The object's own data in an indexed file. Default: write(file.vostream()).
  virtual IdxOFile& writeIdx(IdxOFile& file) const;
  // Slot 3. Default: read(file.vistream()).
  virtual IdxIFile& readIdx(IdxIFile& file);
  // Slot 4. Makes this object's data equal to `other`'s. Default: round-trips other's own data
  // (write) into this object (read) through an in-memory stream; true when that succeeded.
  virtual bool copySpecificData(const IdxObject& other);

 protected:
  // Slot 5. Fills `commands` with the derived I/O commands stored beside this object; the
  // position of a command in the vector is part of the stored form. Default: nothing.
  virtual void getDerivedCommands(RWTValVector<RTAutoPtr<IdxIOCommand>>& commands);

 public:
  // Slot 6. The stream type to use for this object given the file's. Default: the file's.
  virtual IdxFile::vstreamType getStreamType(IdxFile::vstreamType fileType);
  // Slot 7.
  virtual ~IdxObject();

  // Unless `other` is this object, copySpecificData(other). Sub-objects are not copied.
  bool copy(const IdxObject& other);

  // Registers `sub` (not owned; it must outlive this object's I/O) as sub-object `number`,
  // replacing an earlier registration of that number.
  void registerObject(int number, IdxObject& sub);
  // The registered sub-objects, in ascending number order (empty when none).
  const std::vector<std::pair<int, IdxObject*>>& registeredObjects() const;

  // For the file implementation: the derived commands of this object.
  void collectDerivedCommands(RWTValVector<RTAutoPtr<IdxIOCommand>>& commands) {
    getDerivedCommands(commands);
  }

 private:
  // Allocated on first registration: most objects (every node) register none, and a node's
  // size matters at millions of nodes.
  std::unique_ptr<std::vector<std::pair<int, IdxObject*>>> subs_;
};

// A command stored beside an object: one datum that belongs with it.
// Slot order: 0 destructor, 1 willWrite, 2 readData, 3 writeData.
class IdxIOCommand {
 public:
  virtual ~IdxIOCommand();
  // Whether writeData should run for `object` in this write. Default: true.
  virtual bool willWrite(const IdxObject& object, IdxObjWriter& writer) const;
  // `position` is the command's position in the derived-command vector.
  virtual bool readData(IdxObject& object, unsigned position, IdxIFile& file) = 0;
  virtual bool writeData(const IdxObject& object, unsigned position, IdxOFile& file) = 0;
};

// The driver of one write, consulted by commands. Two virtual slots: 0 writeObject,
// 1 contextObject. Writers are not deleted through this base (its destructor is protected and
// not virtual), so the table holds exactly these two. IdxOFile passes its installed writer (IdxOFile::setWriter) to willWrite, or a
// default writer whose contextObject() is null.
class IdxObjWriter {
 public:
  IdxObjWriter() = default;
  IdxObjWriter(const IdxObjWriter&) = default;
  IdxObjWriter& operator=(const IdxObjWriter&) = default;
  // Writes `object` (and whatever belongs with it) to `file`.
  virtual bool writeObject(IdxOFile& file, const IdxObject& object) = 0;
  // The object whose content this writer is writing (for the model: the database).
  virtual const IdxObject* contextObject() const = 0;

 protected:
  ~IdxObjWriter();
};

#endif  // PLATFORM_IDX_IDXOBJECT_H

// ApiDocument: the abstract base of every document a database can belong to. Documents are
// created by DocType through ApiDocumentFactory and shared through ApiDocumentRef, which
// counts its holders in the document itself.
//
// Virtual slot order is part of the interface: 0 write, 1 read, 2-6 IdxObject's (writeIdx,
// readIdx, copySpecificData, getDerivedCommands, getStreamType), 7 destructor, 8 hash, 9 type,
// 10 writeType, 11 hasFilePath, 12 isDms, 13 crossCopyDoc, 14 copyApiDoc, 15 copyDbDoc,
// 16 isEqual, 17 copyDoc.
#ifndef PLATFORM_API_APIDOCUMENT_H
#define PLATFORM_API_APIDOCUMENT_H

#include <modeldb/platform/api/ApiDocumentFactory.h>
#include <modeldb/platform/idx/IdxObject.h>

class RWvostream;
class RWvistream;
class ApiDocumentRef;

class ApiDocument : public IdxObject {
 public:
  // The kinds of document.
  enum DocType : int {
    noDocType = 0,
    pathDocType = 1,
    directoryDocType = 2,
    internalDocType = 3,
    nullDocType = 4,
    inMemoryDocType = 6,
    restrictedPathDocType = 7,
    managedDocType = 9,
    streamDocType = 10,
    streamPathDocType = 11,
    localDocType = 12,
    enhancedUnitedRepDocType = 13
  };
  // The kinds of file within a document, named after their file extension.
  enum FileType : int {
    noFileType = 0,
    gmFile = 1,
    wmFile = 2,
    geoFile = 3,
    griFile = 4,
    ciFile = 5,
    fileType6 = 6,
    gmapproxFile = 7,
    fileType8 = 8,
    gmftFile = 9,
    gmnwFile = 10,
    gmmechFile = 11,
    atrFile = 12,
    gmapxconvexFile = 13,
    appFile = 14,
    gmstatFile = 15,
    fileType16 = 16,
    prototypeDirectoryFile = 17,
    gmplcFile = 18,
    gmperfFile = 19,
    gmkindemoFile = 20,
    gmsimperfFile = 21,
    gmnapxFile = 22,
    gmkinFile = 23,
    nrFile = 24,
    neFile = 25,
    nkinFile = 26,
    jtistreamFile = 27,
    fileType28 = 28
  };

  ApiDocument() = default;
  // Copies never copy the holder count: a copy is a new, unshared document.
  ApiDocument(const ApiDocument& other) : IdxObject(other) {}
  ApiDocument& operator=(const ApiDocument& other) {
    IdxObject::operator=(other);
    return *this;
  }

  // Slot 0. Stores writeType() as one i32.
  RWvostream& write(RWvostream& os) const override;
  // Slot 1. Consumes the i32 that write stored; the type itself is fixed by the class that
  // reads it, so the stored value is not checked here.
  RWvistream& read(RWvistream& is) override;
  // Slot 7. REQUIRES: no ApiDocumentRef holds this document any more.
  ~ApiDocument() override;
  // Slot 8. Equal documents hash alike.
  virtual unsigned int hash() const = 0;
  // Slot 9.
  virtual DocType type() const = 0;
  // Slot 10. The type stored for this document. Default: type().
  virtual DocType writeType() const;
  // Slot 11. Whether the document lives at a file path. Default: false.
  virtual bool hasFilePath() const;
  // Slot 12. Whether the document is kept by a document management system. Default: false.
  virtual bool isDms() const;
  // Slot 13. Copies this document into `target`, which may be of another class.
  // Default: target.copyApiDoc(*this).
  virtual void crossCopyDoc(ApiDocument& target) const;
  // Slot 14. Default: copyDoc(source).
  virtual void copyApiDoc(const ApiDocument& source);
  // Slot 15. Default: copyDoc(source).
  virtual void copyDbDoc(const ApiDocument& source);

  // True when `other` has the same type() and isEqual(other) holds.
  bool equals(const ApiDocument& other) const;
  // The number of ApiDocumentRefs that hold this document (0 for one no reference owns).
  int referenceCount() const { return refCount_; }

 protected:
  // Slot 16. REQUIRES: other.type() == type().
  virtual bool isEqual(const ApiDocument& other) const = 0;
  // Slot 17. Makes this document's data equal to `other`'s. REQUIRES: other.type() == type().
  virtual void copyDoc(const ApiDocument& other) = 0;

 private:
  friend class ApiDocumentRef;
  // The holders among ApiDocumentRefs; not synchronised (one thread at a time).
  mutable int refCount_ = 0;
};

// One i32 each.
RWvostream& operator<<(RWvostream& os, ApiDocument::DocType t);
RWvistream& operator>>(RWvistream& is, ApiDocument::DocType& t);
RWvostream& operator<<(RWvostream& os, ApiDocument::FileType t);
RWvistream& operator>>(RWvistream& is, ApiDocument::FileType& t);

#endif  // PLATFORM_API_APIDOCUMENT_H

// IdxFile: the common base of IdxOFile and IdxIFile (idx/IdxOFile.h, idx/IdxIFile.h).
#ifndef PLATFORM_IDX_IDXFILE_H
#define PLATFORM_IDX_IDXFILE_H

class IdxFile {
 public:
  // The encoding of an object's values. 82 ('R') is the portable binary encoding, the only one
  // this format writes; other values are accepted and treated the same.
  enum vstreamType : int { portableBinary = 82 };

  virtual ~IdxFile();
};

#endif  // PLATFORM_IDX_IDXFILE_H

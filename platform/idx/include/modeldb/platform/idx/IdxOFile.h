// IdxOFile: writes objects and values as one indexed file (byte format: docs/file-format.md)
// onto a stream buffer or a file.
//
// The header is written at construction and the trailer at close(); a reader accepts the output
// only once it is closed (or destroyed). A failure is sticky: once good() is false nothing more
// is written, close() writes no trailer, and the output is therefore refused by every reader.
#ifndef PLATFORM_IDX_IDXOFILE_H
#define PLATFORM_IDX_IDXOFILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>
#include <type_traits>

#include <modeldb/platform/idx/IdxFile.h>
#include <modeldb/platform/rw/vstream.h>

class IdxObject;
class IdxObjWriter;
class IdxBuf;

class IdxOFile : public IdxFile {
 public:
  // Writes to `sb` (not owned; it must outlive this file). `name` appears in error reports.
  explicit IdxOFile(std::basic_streambuf<char>* sb, vstreamType type = portableBinary,
                    const std::string& name = std::string());
  IdxOFile(std::basic_streambuf<char>* sb, int type, const std::string& name = std::string());
  IdxOFile(std::basic_streambuf<char>* sb, const std::string& name,
           vstreamType type = portableBinary);
  // Writes the container of `formatVersion` (idx/IdxFormat.h): the current one, or an earlier
  // one for readers that know no later (a file of version 1 holds at most 1 GiB). A version
  // this library cannot write leaves the file failed.
  IdxOFile(std::basic_streambuf<char>* sb, const std::string& name, vstreamType type,
           std::uint16_t formatVersion);
  // Creates or truncates the file at `path` (through os::File). Check good(): a file that
  // cannot be opened leaves this object failed.
  explicit IdxOFile(const std::string& path, vstreamType type = portableBinary);
  IdxOFile(const std::string& path, vstreamType type, std::uint16_t formatVersion);
  explicit IdxOFile(const char* path, vstreamType type = portableBinary)
      : IdxOFile(std::string(path ? path : ""), type) {}
  // Closes the file if close() has not been called (the result is then lost: call close()).
  ~IdxOFile() override;
  IdxOFile(const IdxOFile&) = delete;
  IdxOFile& operator=(const IdxOFile&) = delete;

  // False after any failure: of the output, of a write, or of a limit of the format.
  bool good() const;
  // Writes what is pending and the trailer, flushes the stream buffer or closes the file.
  // Returns whether everything written through this object reached the output. Later calls
  // return the same result and write nothing.
  bool close();
  bool isClosed() const;
  // The reason of the first failure; empty while good().
  const std::string& errorMessage() const;
  const std::string& name() const;
  vstreamType streamType() const;
  // The container version being written.
  std::uint16_t formatVersion() const;
  // Bytes of the logical stream (all items, before blocking) written so far.
  std::uint64_t logicalSize() const;

  // The stream through which values go into the section being written: the own data of the
  // object whose writeIdx is running, the datum of a derived command, or the top level.
  RWvostream& vostream() { return *vos_; }

  // Installs the writer passed to IdxIOCommand::willWrite (not owned); null restores the
  // default writer, whose contextObject() is null.
  void setWriter(IdxObjWriter* writer);
  IdxObjWriter& writer();

  // One framed object: its own data (writeIdx), its registered sub-objects, then the data of
  // every derived command whose willWrite() is true. Fails beyond kMaxDepth nested frames.
  IdxOFile& operator<<(const IdxObject& object);
  // The buffer's whole content as one byte block.
  IdxOFile& operator<<(const IdxBuf& buffer);
  IdxOFile& operator<<(const char* s);  // as a string (never as a bool)
  IdxOFile& operator<<(const std::string& s);
  // Plain values (numbers, bool, RWClassicCString, enums with stream operators) go to vostream().
  template <class T, class = typename std::enable_if<
                         !std::is_base_of<IdxObject, T>::value && !std::is_same<T, IdxBuf>::value &&
                         !std::is_pointer<T>::value && !std::is_array<T>::value>::type>
  IdxOFile& operator<<(const T& value) {
    vostream() << value;
    return *this;
  }

  // Appends already-encoded items verbatim to the section being written (what
  // IdxIFile::readRawRemainder captured). Fails, writing nothing, when the bytes are not a
  // sequence of well-formed items or would nest deeper than the format allows.
  bool writeRaw(const void* bytes, std::size_t n);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  RWvostream* vos_;  // points into impl_
};

#endif  // PLATFORM_IDX_IDXOFILE_H

// IdxIFile: reads an indexed file (byte format: docs/file-format.md) from a stream buffer or a
// file.
//
// The whole input is read and verified at construction: header, trailer and every block
// checksum, each block read once into its place in the logical stream (a file or a stream that
// can seek is never held twice in memory). Nothing is readable unless all of it is intact, so any changed byte and any
// truncation fails the open. Reads then follow the writer's order; a read that does not match
// what was written (wrong type, past the end of an object's own data) fails. Failures are
// sticky: every later read yields zero values and empty strings. The first failure of a file is
// reported once on the error stream (apiErr) with the file's name and byte offset.
#ifndef PLATFORM_IDX_IDXIFILE_H
#define PLATFORM_IDX_IDXIFILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>
#include <type_traits>

#include <modeldb/platform/idx/IdxFile.h>
#include <modeldb/platform/rw/vstream.h>

class IdxObject;
class IdxBuf;

class IdxIFile : public IdxFile {
 public:
  // What comes next in the section being read.
  enum class Item {
    end,  // nothing more in this section (for an object's own data: its registered
          // sub-objects and derived commands may follow, but they are not values)
    i8, u8, i16, u16, i32, u32, i64, u64, boolean, f64, bytes, string, wstring,
    object,
    other,  // an item that no read accepts here; skip() passes over it
  };

  // Reads `sb` (not owned) from its current position to its end. `name` appears in reports.
  explicit IdxIFile(std::basic_streambuf<char>* sb, const std::string& name = std::string());
  // The stream type is the file's own (streamType()); `expected` is accepted for symmetry with
  // IdxOFile and not enforced, as every type is read the same way.
  IdxIFile(std::basic_streambuf<char>* sb, vstreamType expected,
           const std::string& name = std::string());
  IdxIFile(std::basic_streambuf<char>* sb, int expected, const std::string& name = std::string());
  // Reads the file at `path` (through os::readFile).
  explicit IdxIFile(const std::string& path);
  explicit IdxIFile(const char* path) : IdxIFile(std::string(path ? path : "")) {}
  ~IdxIFile() override;
  IdxIFile(const IdxIFile&) = delete;
  IdxIFile& operator=(const IdxIFile&) = delete;

  bool good() const;
  // The reason and byte offset in the input of the first failure (empty and 0 while good()).
  const std::string& errorMessage() const;
  std::uint64_t errorOffset() const;
  const std::string& name() const;
  vstreamType streamType() const;
  std::uint16_t formatVersion() const;
  std::uint64_t logicalSize() const;
  // Bytes of the container that was read (0 when it failed to open).
  std::uint64_t fileSize() const;

  // The stream from which values are read in the section being read.
  RWvistream& vistream() { return *vis_; }

  // Reads one framed object into `object`: readIdx (own data; what it leaves unread is
  // skipped), each sub-object frame into the registered sub-object of that number (others are
  // skipped), each derived-command frame through the command at that position of the object's
  // derived commands (absent commands: skipped). Does nothing once the file has failed.
  IdxIFile& operator>>(IdxObject& object);
  // For wrappers built on the spot: file >> IdxSpecificObject<int>(value).
  IdxIFile& operator>>(IdxObject&& object) { return *this >> object; }
  // Replaces the buffer's content with one byte block (reading and writing then start at the
  // buffer's beginning). On failure the buffer is left empty.
  IdxIFile& operator>>(IdxBuf& buffer);
  // One string, as IdxOFile << std::string (or << const char*) writes it. On a failed read `s`
  // is empty and the file has failed.
  IdxIFile& operator>>(std::string& s);
  template <class T, class = typename std::enable_if<!std::is_base_of<IdxObject, T>::value &&
                                                     !std::is_same<T, IdxBuf>::value &&
                                                     !std::is_same<T, std::string>::value>::type>
  IdxIFile& operator>>(T& value) {
    vistream() >> value;
    return *this;
  }

  // True when the section being read has no further item (at the top level: no more objects
  // or values), and always once the file has failed.
  bool atEnd() const;
  Item peek() const;
  // Skips the next item of the section; false (failing the file) at its end.
  bool skip();
  // Captures everything from the read position to the end of the section being read (for an
  // object: the rest of its own data, its sub-objects and derived commands) verbatim into `out`,
  // checking it is well formed, and consumes it. IdxOFile::writeRaw writes it back.
  bool readRawRemainder(std::string& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  RWvistream* vis_;  // points into impl_
};

#endif  // PLATFORM_IDX_IDXIFILE_H

// IdxBuf keeps its put area over the whole storage so that small writes are a pointer bump,
// and grows the storage geometrically so that long runs of writes cost amortised O(1) a byte.
#include <modeldb/platform/idx/IdxBuf.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {
constexpr std::size_t kMinGrowth = 64;
}

IdxBuf::IdxBuf(std::size_t initialCapacity) : storage_(initialCapacity) { setAreas(0, 0); }

// Takes the source's content, including bytes put since its length_ was last updated, but not its
// spare capacity. The copy continues reading and writing at the source's positions.
IdxBuf::IdxBuf(const IdxBuf& other) : std::basic_streambuf<char>() {
  std::size_t n = other.size();
  storage_.assign(other.storage_.data(), other.storage_.data() + n);
  storage_.resize(std::max(n, kMinGrowth));
  length_ = n;
  setAreas(other.inputPosition(), other.outputPosition());
}

IdxBuf& IdxBuf::operator=(const IdxBuf& other) {
  if (this != &other) {
    IdxBuf copy(other);
    *this = std::move(copy);
  }
  return *this;
}

IdxBuf::IdxBuf(IdxBuf&& other) noexcept : std::basic_streambuf<char>() {
  *this = std::move(other);
}

IdxBuf& IdxBuf::operator=(IdxBuf&& other) noexcept {
  if (this != &other) {
    // Must precede the move: length_ can lag behind the put pointer, and both positions are
    // offsets into areas that still describe the old storage.
    other.noteWritten();
    std::size_t g = other.inputPosition(), p = other.outputPosition();
    storage_ = std::move(other.storage_);
    length_ = other.length_;
    setAreas(g, p);
    // The source's pointers still refer to storage now owned here; resetting them leaves it an
    // empty, reusable buffer.
    other.storage_.clear();
    other.length_ = 0;
    other.setAreas(0, 0);
  }
  return *this;
}

IdxBuf::~IdxBuf() = default;

std::basic_streambuf<char>* IdxBuf::resetAsInputStreamBuf() {
  noteWritten();
  // Only the get position rewinds; later writes continue at the put position.
  setAreas(0, outputPosition());
  return this;
}

std::basic_streambuf<char>* IdxBuf::resetAsOutputStreamBuf() {
  // size() takes the larger of length_ and the put position, so both must return to zero to drop
  // the content. The storage is kept.
  length_ = 0;
  setAreas(0, 0);
  return this;
}

void IdxBuf::clear() {
  length_ = 0;
  setAreas(0, 0);
}

// Both positions end at zero, so a later write overwrites the assigned bytes from the start unless
// the put position is moved first.
void IdxBuf::assign(const void* bytes, std::size_t n) {
  if (n > storage_.size()) {
    std::vector<char> fresh(n);
    storage_.swap(fresh);
  }
  if (n) std::memcpy(storage_.data(), bytes, n);
  length_ = n;
  setAreas(0, 0);
}

std::size_t IdxBuf::size() const {
  return std::max(length_, static_cast<std::size_t>(pptr() - pbase()));
}

bool operator==(const IdxBuf& a, const IdxBuf& b) {
  std::size_t n = a.size();
  return n == b.size() && (n == 0 || std::memcmp(a.data(), b.data(), n) == 0);
}

void IdxBuf::noteWritten() {
  length_ = std::max(length_, static_cast<std::size_t>(pptr() - pbase()));
}

// length_ must be current before this call, since it fixes the end of the get area.
void IdxBuf::setAreas(std::size_t getPos, std::size_t putPos) {
  char* b = storage_.data();
  setg(b, b + getPos, b + length_);
  setp(b, b + storage_.size());
  // pbump takes an int; positions beyond INT_MAX are reached in steps.
  while (putPos > static_cast<std::size_t>(INT_MAX)) {
    pbump(INT_MAX);
    putPos -= static_cast<std::size_t>(INT_MAX);
  }
  pbump(static_cast<int>(putPos));
}

// Makes room for `extra` bytes after the put position; returns false, with content and positions
// intact, when the size overflows or memory runs out. With 100 bytes of storage and 90 put, 50
// more need 140, so the storage doubles to 200; an empty buffer needing one byte grows to 64.
bool IdxBuf::reserveForPut(std::size_t extra) {
  std::size_t putPos = outputPosition();
  std::size_t need = putPos + extra;
  if (need < putPos) return false;
  if (need <= storage_.size()) return true;
  noteWritten();
  std::size_t getPos = inputPosition();
  std::size_t grown = storage_.size() > SIZE_MAX / 2 ? SIZE_MAX : storage_.size() * 2;
  std::size_t cap = std::max({grown, need, kMinGrowth});
  try {
    storage_.resize(cap);
  } catch (const std::bad_alloc&) {
    // Doubling is only a preference, so when memory is short the exact need is tried.
    try {
      storage_.resize(need);
    } catch (const std::bad_alloc&) {
      return false;
    }
  } catch (const std::length_error&) {
    return false;
  }
  setAreas(getPos, putPos);
  return true;
}

IdxBuf::int_type IdxBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (!reserveForPut(1)) return traits_type::eof();
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize IdxBuf::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  std::size_t count = static_cast<std::size_t>(n);
  if (static_cast<std::size_t>(epptr() - pptr()) < count && !reserveForPut(count)) return 0;
  std::memcpy(pptr(), s, count);
  std::size_t newPos = outputPosition() + count;
  std::size_t getPos = inputPosition();
  if (count > static_cast<std::size_t>(INT_MAX)) {
    noteWritten();
    length_ = std::max(length_, newPos);
    setAreas(getPos, newPos);
  } else {
    pbump(static_cast<int>(count));
  }
  return n;
}

// Writes do not move the end of the get area, so a reader that reaches the old end comes here to
// pick up the bytes put since. After 10 bytes are put into an empty buffer, the first read extends
// the get area from 0 to 10.
IdxBuf::int_type IdxBuf::underflow() {
  noteWritten();
  char* end = storage_.data() + length_;
  if (gptr() < end) {
    setg(eback(), gptr(), end);
    return traits_type::to_int_type(*gptr());
  }
  return traits_type::eof();
}

std::streamsize IdxBuf::showmanyc() {
  noteWritten();
  std::size_t g = inputPosition();
  return g < length_ ? static_cast<std::streamsize>(length_ - g) : -1;
}

IdxBuf::pos_type IdxBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                 std::ios_base::openmode which) {
  const pos_type failed(off_type(-1));
  bool in = (which & std::ios_base::in) != 0;
  bool out = (which & std::ios_base::out) != 0;
  if (!in && !out) return failed;
  if (in && out && dir == std::ios_base::cur) return failed;
  // Records how far writing got before the put pointer can move back; otherwise the tail would
  // drop out of size().
  noteWritten();
  std::size_t getPos = inputPosition(), putPos = outputPosition();
  auto target = [&](std::size_t current, std::size_t* result) {
    off_type base = 0;
    if (dir == std::ios_base::cur) base = static_cast<off_type>(current);
    else if (dir == std::ios_base::end) base = static_cast<off_type>(length_);
    off_type pos = base + off;
    // With length_ 10, an offset of -4 from the end gives 6, while +1 gives 11 and is refused; 10
    // itself is valid.
    if (pos < 0 || static_cast<std::size_t>(pos) > length_) return false;
    *result = static_cast<std::size_t>(pos);
    return true;
  };
  std::size_t newGet = getPos, newPut = putPos;
  // Both targets are checked before either pointer moves, so a failed seek leaves the positions
  // alone.
  if (in && !target(getPos, &newGet)) return failed;
  if (out && !target(putPos, &newPut)) return failed;
  setAreas(newGet, newPut);
  return pos_type(static_cast<off_type>(in ? newGet : newPut));
}

IdxBuf::pos_type IdxBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

// Throughput of the indexed-file layer: one million small objects (an int, a double and a short
// string each) written and read through IdxOFile / IdxIFile, in memory (IdxBuf) and on disk,
// beside hand-written baselines that move the same values with memcpy and plain os::File
// writes and reads. Every benchmark counts the same bytes (the objects' values), so the
// bytes_per_second columns compare directly. Target: at least half the baseline's rate.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxObject.h>
#include <modeldb/platform/os/File.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/vstream.h>

namespace {

constexpr int kObjects = 1000000;
const char kText[] = "small str";  // 9 characters
// sizeof counts the closing zero, which is dropped: 10 - 1 = 9. The values of one object then take
// 4 + 8 + 9 = 21 bytes.
constexpr std::size_t kTextLen = sizeof kText - 1;
constexpr std::size_t kValueBytes = sizeof(std::int32_t) + sizeof(double) + kTextLen;

// read must take the fields in the order write puts them: i, d, then s.
struct Small : IdxObject {
  std::int32_t i = 0;
  double d = 0;
  RWClassicCString s;
  RWvostream& write(RWvostream& os) const override {
    os << i << d;
    s.saveOn(os);
    return os;
  }
  RWvistream& read(RWvistream& is) override {
    is >> i >> d;
    s.restoreFrom(is);
    return is;
  }
};

// One iteration counts as 21,000,000 bytes, the values alone; what the indexed file adds around
// them is left out.
void Count(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kObjects * kValueBytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kObjects);
}

// One object is reused, with its text set before the loop, so building strings is not timed per
// object. The file is left open: the timed callers close it themselves and take the result of
// close as the sign of failure.
void WriteAll(IdxOFile& f) {
  Small obj;
  obj.s = kText;
  for (int k = 0; k < kObjects; ++k) {
    obj.i = k;
    obj.d = k * 0.5;
    f << obj;
  }
}

// Errors are looked for once, after the last object, through f.good(). The length check covers the
// last string read, and the sum gives the compiler a reason to keep the values.
bool ReadAll(IdxIFile& f) {
  Small obj;
  std::int64_t sum = 0;
  for (int k = 0; k < kObjects; ++k) {
    f >> obj;
    sum += obj.i;
  }
  benchmark::DoNotOptimize(sum);
  return f.good() && obj.s.length() == kTextLen;
}

std::string TempPath(const char* leaf) {
  return (std::filesystem::temp_directory_path() / leaf).string();
}

// ---- the indexed-file layer ----

void BM_IdxWriteMemory(benchmark::State& state) {
  IdxBuf buf(64);
  for (auto _ : state) {
    buf.resetAsOutputStreamBuf();
    IdxOFile f(&buf);
    WriteAll(f);
    if (!f.close()) state.SkipWithError("write failed");
  }
  // The size of the last file written; set beside the 21,000,000 value bytes it shows what the
  // format adds.
  state.counters["file_bytes"] = static_cast<double>(buf.size());
  Count(state);
}
BENCHMARK(BM_IdxWriteMemory)->Unit(benchmark::kMillisecond);

void BM_IdxReadMemory(benchmark::State& state) {
  IdxBuf buf(64);
  {
    // The inner scope ends the writer before a reader is put on the same buffer.
    IdxOFile f(&buf);
    WriteAll(f);
    f.close();
  }
  for (auto _ : state) {
    buf.resetAsInputStreamBuf();
    IdxIFile f(&buf);
    if (!ReadAll(f)) state.SkipWithError("read failed");
  }
  Count(state);
}
BENCHMARK(BM_IdxReadMemory)->Unit(benchmark::kMillisecond);

void BM_IdxWriteFile(benchmark::State& state) {
  const std::string path = TempPath("modeldb-idx-bench.idx");
  for (auto _ : state) {
    IdxOFile f(path);
    WriteAll(f);
    if (!f.close()) state.SkipWithError("write failed");
  }
  std::filesystem::remove(path);
  Count(state);
}
BENCHMARK(BM_IdxWriteFile)->Unit(benchmark::kMillisecond);

void BM_IdxReadFile(benchmark::State& state) {
  // The name differs from the one in BM_IdxWriteFile, which deletes its own file at the end. This
  // file has just been written, so the system may serve it from its cache and the rate need not be
  // the disk's.
  const std::string path = TempPath("modeldb-idx-bench-read.idx");
  {
    IdxOFile f(path);
    WriteAll(f);
    f.close();
  }
  for (auto _ : state) {
    IdxIFile f(path);
    if (!ReadAll(f)) state.SkipWithError("read failed");
  }
  std::filesystem::remove(path);
  Count(state);
}
BENCHMARK(BM_IdxReadFile)->Unit(benchmark::kMillisecond);

// ---- large objects: where the format's own cost (framing, CRC, block copies) shows ----

constexpr int kBulkObjects = 1000;
constexpr std::size_t kBulkBytes = 32 * 1024;

// The 32 KiB go through as one block, so the cost per object is spread over far more bytes than
// the 21 of Small.
struct Bulk : IdxObject {
  std::string data = std::string(kBulkBytes, 'b');
  RWvostream& write(RWvostream& os) const override { return os.putBytes(data.data(), data.size()); }
  RWvistream& read(RWvistream& is) override { return is.getBytes(data); }
};

void CountBulk(benchmark::State& state) {
  // 1000 objects of 32768 bytes make 32,768,000 bytes per iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBulkObjects *
                          static_cast<std::int64_t>(kBulkBytes));
}

void BM_IdxWriteMemoryBulk(benchmark::State& state) {
  IdxBuf buf(64);
  Bulk obj;
  for (auto _ : state) {
    buf.resetAsOutputStreamBuf();
    IdxOFile f(&buf);
    for (int k = 0; k < kBulkObjects; ++k) f << obj;
    if (!f.close()) state.SkipWithError("write failed");
  }
  CountBulk(state);
}
BENCHMARK(BM_IdxWriteMemoryBulk)->Unit(benchmark::kMillisecond);

void BM_IdxReadMemoryBulk(benchmark::State& state) {
  IdxBuf buf(64);
  Bulk obj;
  {
    IdxOFile f(&buf);
    for (int k = 0; k < kBulkObjects; ++k) f << obj;
    f.close();
  }
  for (auto _ : state) {
    buf.resetAsInputStreamBuf();
    IdxIFile f(&buf);
    for (int k = 0; k < kBulkObjects; ++k) f >> obj;
    if (!f.good()) state.SkipWithError("read failed");
  }
  CountBulk(state);
}
BENCHMARK(BM_IdxReadMemoryBulk)->Unit(benchmark::kMillisecond);

void BM_RawWriteMemoryBulk(benchmark::State& state) {
  std::vector<char> out(kBulkObjects * kBulkBytes);
  Bulk obj;
  for (auto _ : state) {
    for (int k = 0; k < kBulkObjects; ++k)
      std::memcpy(out.data() + k * kBulkBytes, obj.data.data(), kBulkBytes);
    benchmark::DoNotOptimize(out.data());
  }
  CountBulk(state);
}
BENCHMARK(BM_RawWriteMemoryBulk)->Unit(benchmark::kMillisecond);

void BM_RawReadMemoryBulk(benchmark::State& state) {
  std::vector<char> in(kBulkObjects * kBulkBytes, 'b');
  Bulk obj;
  for (auto _ : state) {
    // The string already holds 32 KiB, so assign can reuse its storage and the loop measures
    // copying, not allocation.
    for (int k = 0; k < kBulkObjects; ++k) obj.data.assign(in.data() + k * kBulkBytes, kBulkBytes);
    benchmark::DoNotOptimize(obj.data.data());
  }
  CountBulk(state);
}
BENCHMARK(BM_RawReadMemoryBulk)->Unit(benchmark::kMillisecond);

// ---- baselines: the same values, copied field by field with no format at all ----

void RawWrite(std::vector<char>& out) {
  // The first call allocates and zero-fills; later calls with the same vector find the size right.
  out.resize(kObjects * kValueBytes);
  char* p = out.data();
  for (int k = 0; k < kObjects; ++k) {
    std::int32_t i = k;
    double d = k * 0.5;
    // Records are packed without padding: i at 0, d at 4, the text at 12, the next record at 21.
    // memcpy is needed because such offsets are not aligned for an int or a double.
    std::memcpy(p, &i, sizeof i);
    std::memcpy(p + sizeof i, &d, sizeof d);
    std::memcpy(p + sizeof i + sizeof d, kText, kTextLen);
    p += kValueBytes;
  }
}

bool RawRead(const char* p, std::size_t n) {
  // The loop below has no bounds check of its own, so a block of another size is turned away here.
  if (n != kObjects * kValueBytes) return false;
  std::int64_t sum = 0;
  std::string s;
  for (int k = 0; k < kObjects; ++k) {
    std::int32_t i;
    double d;
    std::memcpy(&i, p, sizeof i);
    std::memcpy(&d, p + sizeof i, sizeof d);
    s.assign(p + sizeof i + sizeof d, kTextLen);
    // Both numbers enter the sum so that neither load can be dropped; for k = 3, d is 1.5 and 3 +
    // 1 is added.
    sum += i + static_cast<std::int64_t>(d);
    p += kValueBytes;
  }
  benchmark::DoNotOptimize(sum);
  return s.size() == kTextLen;
}

void BM_RawWriteMemory(benchmark::State& state) {
  std::vector<char> out;
  for (auto _ : state) {
    RawWrite(out);  // the storage is reused, as the IdxBuf of BM_IdxWriteMemory is
    benchmark::DoNotOptimize(out.data());
  }
  Count(state);
}
BENCHMARK(BM_RawWriteMemory)->Unit(benchmark::kMillisecond);

void BM_RawReadMemory(benchmark::State& state) {
  std::vector<char> in;
  RawWrite(in);
  for (auto _ : state) {
    if (!RawRead(in.data(), in.size())) state.SkipWithError("read failed");
  }
  Count(state);
}
BENCHMARK(BM_RawReadMemory)->Unit(benchmark::kMillisecond);

void BM_RawWriteFile(benchmark::State& state) {
  const std::string path = TempPath("modeldb-idx-bench.raw");
  std::vector<char> out;
  for (auto _ : state) {
    // Filling the buffer is timed with the writing, as the serialising in WriteAll is in
    // BM_IdxWriteFile.
    RawWrite(out);
    std::unique_ptr<os::File> f = os::File::open(path, os::File::kWriteTruncate);
    bool ok = f != nullptr;
    // In blocks of 64 KiB, 21,000,000 bytes take 320 full writes and a last one of 28,480, which
    // std::min cuts to size. The first failed write ends the loop.
    for (std::size_t off = 0; ok && off < out.size(); off += 64 * 1024)
      ok = f->write(out.data() + off, std::min<std::size_t>(64 * 1024, out.size() - off));
    // A null f leaves ok false, so close is not reached.
    if (!ok || !f->close()) state.SkipWithError("write failed");
  }
  std::filesystem::remove(path);
  Count(state);
}
BENCHMARK(BM_RawWriteFile)->Unit(benchmark::kMillisecond);

void BM_RawReadFile(benchmark::State& state) {
  const std::string path = TempPath("modeldb-idx-bench-read.raw");
  {
    std::vector<char> out;
    RawWrite(out);
    std::unique_ptr<os::File> f = os::File::open(path, os::File::kWriteTruncate);
    // The setup reports no error itself; a missing or short file shows in the loop, where readFile
    // fails or RawRead finds the wrong size.
    if (f) {
      f->write(out.data(), out.size());
      f->close();
    }
  }
  for (auto _ : state) {
    // Declared inside the loop, so each iteration pays for the string's allocation too.
    std::string in;
    if (!os::readFile(path, in) || !RawRead(in.data(), in.size())) state.SkipWithError("read failed");
  }
  std::filesystem::remove(path);
  Count(state);
}
BENCHMARK(BM_RawReadFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/TestSupport.h"
#include "zip/TLFNFileStream.h"
#include "zip/TS_BufferStream.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using zip::TLFNFileStream;
using zip::TS_BufferStream;

std::string ReadN(zip::TStream& stream, std::size_t n) {
  std::string out(n, '\0');
  out.resize(stream.Read(out.data(), n));
  return out;
}

// Random reads, writes, seeks and put-backs against a string that plays
// the file, at buffer sizes around and far from the sizes of the requests.
// A pushed-back byte is returned by the next read only: it never reaches
// the file, and a seek that moves forgets it. Seeks also go past the end,
// where the position counts in the size and a write leaves a gap of zeros.
class BufferStreamModel : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BufferStreamModel, AgreesWithAnInMemoryModel) {
  TempDir dir;
  const auto path = (dir / "model.bin").string();
  std::mt19937 random(static_cast<unsigned>(GetParam()) * 7919u + 1);
  std::string model;
  for (int i = 0; i < 3000; ++i) model += static_cast<char>(random());
  WriteFile(path, model);

  std::int64_t position = 0;
  constexpr int kNone = -1;
  int pushed = kNone;  // the byte the next read returns first, if any
  {
    TLFNFileStream stream(path, GetParam(), false, zip::fmOpenReadWrite);
    for (int step = 0; step < 4000; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const int action = static_cast<int>(random() % 10);
      const std::size_t n = random() % 3 == 0 ? random() % 5000 : random() % 40;
      if (action < 4) {
        const std::string got = ReadN(stream, n);
        std::string want =
            position < static_cast<std::int64_t>(model.size()) ? model.substr(position, n) : "";
        if (pushed != kNone && !want.empty()) want[0] = static_cast<char>(pushed);
        ASSERT_EQ(got, want);
        if (!got.empty()) pushed = kNone;
        position += static_cast<std::int64_t>(got.size());
        if (n > 0 && got.size() == n && random() % 2 == 0) {
          // Half of the put-backs return another byte than the one read.
          const char back = random() % 2 ? got.back() : static_cast<char>(random());
          stream.PutBack(static_cast<std::uint8_t>(back));
          pushed = static_cast<unsigned char>(back);
          --position;
        }
      } else if (action < 7) {
        std::string data;
        for (std::size_t i = 0; i < n; ++i) data += static_cast<char>(random());
        ASSERT_EQ(stream.Write(data.data(), data.size()), data.size());
        if (n == 0) continue;
        if (static_cast<std::size_t>(position) > model.size()) model.resize(position, '\0');
        model.replace(static_cast<std::size_t>(position),
                      std::min(data.size(), model.size() - static_cast<std::size_t>(position)),
                      data);
        position += static_cast<std::int64_t>(n);
        pushed = kNone;
      } else {
        const int origin = static_cast<int>(random() % 3);
        const auto size = static_cast<std::int64_t>(model.size());
        const std::int64_t reach = origin == zip::soFromEnd ? size : size + 50;
        std::int64_t target = static_cast<std::int64_t>(random() % (reach + 1));
        if (origin == zip::soFromBeginning) {
          ASSERT_EQ(stream.Seek(target, origin), target);
        } else if (origin == zip::soFromCurrent) {
          ASSERT_EQ(stream.Seek(target - position, origin), target);
        } else {
          // From the end of the logical size, which a position past the
          // file's end extends.
          const std::int64_t end = std::max(size, position);
          target = std::min(target, end);
          const std::int64_t back = end - target;
          ASSERT_EQ(stream.Seek(random() % 2 ? back : -back, origin), target);
        }
        if (target != position) pushed = kNone;
        position = target;
      }
      ASSERT_EQ(stream.Position(), position);
      ASSERT_EQ(stream.Size(), std::max(static_cast<std::int64_t>(model.size()), position));
    }
    stream.Close();
  }
  EXPECT_EQ(ReadFile(path), model);
}

INSTANTIATE_TEST_SUITE_P(BufferSizes, BufferStreamModel, ::testing::Values(1, 7, 64, 8192));

TEST(BufferStream, ReadsStopAtTheEndAndLeaveTheStreamIdle) {
  zip::TMemoryStream source(std::string(50, 'x'));
  TS_BufferStream stream(source, 8192);
  EXPECT_EQ(ReadN(stream, 100).size(), 50u);
  EXPECT_EQ(ReadN(stream, 100).size(), 0u);
  EXPECT_EQ(stream.State(), TS_BufferStream::Idle);
}

TEST(BufferStream, AFullBufferIsFlushedInsideTheWrite) {
  zip::TMemoryStream source;
  TS_BufferStream stream(source, 8192);
  const std::string block(8192, 'a');
  stream.WriteBuffer(block);
  EXPECT_EQ(stream.State(), TS_BufferStream::Idle);
  EXPECT_EQ(source.Size(), 8192);
  stream.WriteBuffer(block + "b");
  EXPECT_EQ(stream.State(), TS_BufferStream::Writing);
  EXPECT_EQ(source.Size(), 16384);
  EXPECT_EQ(stream.Size(), 16385);
}

TEST(BufferStream, PendingBytesCountBeforeTheyReachTheFile) {
  zip::TMemoryStream source;
  TS_BufferStream stream(source, 8192);
  stream.WriteBuffer("0123456789");
  EXPECT_EQ(stream.Position(), 10);
  EXPECT_EQ(stream.Size(), 10);
  EXPECT_EQ(source.Size(), 0);
  stream.Seek(0, zip::soFromBeginning);
  EXPECT_EQ(source.Bytes(), "0123456789");
  stream.WriteBuffer(std::string(30, 'z'));
  EXPECT_EQ(stream.Seek(22, zip::soFromEnd), 8);
  EXPECT_EQ(stream.Seek(-22, zip::soFromEnd), 8);
}

TEST(BufferStream, ReadAfterWriteAndWriteAfterReadMeetTheFile) {
  zip::TMemoryStream source(std::string("abcdefghij"));
  TS_BufferStream stream(source, 8192);
  stream.WriteBuffer("XY");
  EXPECT_EQ(ReadN(stream, 3), "cde");  // the file's bytes after the written ones
  EXPECT_EQ(source.Bytes(), "XYcdefghij");
  stream.WriteBuffer("Z");  // at the logical position, not where the read-ahead ended
  stream.Seek(0, zip::soFromBeginning);
  EXPECT_EQ(source.Bytes(), "XYcdeZghij");
}

TEST(BufferStream, FillingTheBufferWritesPendingBytesFirst) {
  zip::TMemoryStream source(std::string("abcdefghij"));
  TS_BufferStream stream(source, 4);
  stream.WriteBuffer("XY");
  EXPECT_TRUE(stream.FillBuffer());
  EXPECT_EQ(source.Bytes(), "XYcdefghij");
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_EQ(ReadN(stream, 3), "cde");
}

// Bytes still waiting in the buffer are mended in place and reach the file
// mended; anything that already left, or was never written, is refused and
// left alone. The buffer holds 8 bytes: "0123456789" puts "01234567" out.
TEST(BufferStream, RewritePendingMendsOnlyBytesStillInTheBuffer) {
  struct Case {
    const char* what;
    std::int64_t position;
    std::string bytes;
    bool mended;
    std::string file;
  };
  const Case cases[] = {
      {"both pending bytes", 8, "ab", true, "01234567ab"},
      {"the first pending byte", 8, "a", true, "01234567a9"},
      {"nothing, at the end", 10, "", true, "0123456789"},
      {"a byte already written", 7, "ab", false, "0123456789"},
      {"past the written end", 9, "ab", false, "0123456789"},
      {"before the start", -1, "a", false, "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zip::TMemoryStream source;
    TS_BufferStream stream(source, 8);
    stream.WriteBuffer("0123456789");
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(stream.RewritePending(c.position, bytes), c.mended);
    EXPECT_EQ(stream.Position(), 10);
    EXPECT_EQ(source.Size(), 8);  // nothing went out early
    EXPECT_TRUE(stream.FlushBuffer());
    EXPECT_EQ(source.Bytes(), c.file);
  }
  // Bytes read ahead are not pending: they are the file's already.
  zip::TMemoryStream source(std::string("abcdefghij"));
  TS_BufferStream stream(source, 8);
  EXPECT_EQ(ReadN(stream, 2), "ab");
  const std::uint8_t x = 'x';
  EXPECT_FALSE(stream.RewritePending(2, {&x, 1}));
  EXPECT_EQ(ReadN(stream, 1), "c");
}

TEST(BufferStream, PutBackReturnsTheByteAndOverflowsOnAFreshStream) {
  zip::TMemoryStream source(std::string("abc"));
  TS_BufferStream fresh(source, 16);
  try {
    fresh.PutBack('x');
    FAIL() << "no error";
  } catch (const zip::EStreamError& error) {
    EXPECT_STREQ(error.what(), "Putback overflow");
  }
  EXPECT_EQ(ReadN(fresh, 2), "ab");
  fresh.PutBack('Q');
  EXPECT_EQ(fresh.Position(), 1);
  EXPECT_EQ(ReadN(fresh, 2), "Qc");
  EXPECT_EQ(source.Bytes(), "abc");
}

TEST(BufferStream, RejectsAnUnknownOrigin) {
  zip::TMemoryStream source;
  TS_BufferStream stream(source, 16);
  try {
    stream.Seek(0, 3);
    FAIL() << "no error";
  } catch (const platform::Exception& error) {
    EXPECT_STREQ(error.what(), "Invalid seek origin (3)");
  }
}

TEST(FileStream, WritingToAFullDeviceRaises) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "/dev/full is not available";
  {
    // Small writes wait in the buffer: the failure must surface at Close().
    TLFNFileStream stream("/dev/full", 8192, false, zip::fmOpenWrite);
    stream.WriteBuffer("ten bytes!");
    EXPECT_THROW(stream.Close(), zip::EWriteError);
  }
  {
    TLFNFileStream stream("/dev/full", 8192, false, zip::fmOpenWrite);
    const std::string block(20000, 'x');
    EXPECT_THROW(stream.WriteBuffer(block), zip::EWriteError);
    EXPECT_THROW(stream.Close(), zip::EWriteError);  // an earlier failure is not forgotten
  }
  {
    // Pending bytes that cannot go out stop a move and a read as well, and
    // the move says why.
    TLFNFileStream stream("/dev/full", 8192, false, zip::fmOpenWrite);
    stream.WriteBuffer("ten bytes!");
    try {
      stream.Seek(0, zip::soFromBeginning);
      FAIL() << "no error";
    } catch (const zip::EWriteError& error) {
      EXPECT_STREQ(error.what(), "Stream write error (write: No space left on device)");
    }
    stream.WriteBuffer("more");
    char byte = 0;
    EXPECT_THROW(stream.Read(&byte, 1), zip::EWriteError);
    EXPECT_THROW(stream.Close(), zip::EWriteError);
  }
  {
    // Not closed: the destructor has to swallow the failure.
    TLFNFileStream stream("/dev/full", 8192, true, zip::fmOpenWrite);
    stream.WriteBuffer("ten bytes!");
  }
}

TEST(FileStream, OpenFailuresNameTheFile) {
  TempDir dir;
  const auto missing = (dir / "missing" / "file").string();
  try {
    TLFNFileStream stream(missing, 8192, false, zip::fmOpenRead);
    FAIL() << "opened";
  } catch (const zip::EFOpenError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Cannot open file " + missing, 0), 0u)
        << error.what();
  }
  EXPECT_THROW(TLFNFileStream(missing, 8192, false, zip::fmCreate), zip::EFCreateError);
}

TEST(FileStream, OnlyStreamsOpenedForWritingFlushToDisk) {
  TempDir dir;
  const auto path = (dir / "f").string();
  WriteFile(path, "data");
  EXPECT_FALSE(TLFNFileStream(path, 8192, true, zip::fmOpenRead).FlushOnDestroy());
  EXPECT_TRUE(TLFNFileStream(path, 8192, true, zip::fmOpenReadWrite).FlushOnDestroy());
  EXPECT_TRUE(TLFNFileStream(path, 8192, true, zip::fmCreate).FlushOnDestroy());
  EXPECT_FALSE(TLFNFileStream(path, 8192, false, zip::fmCreate).FlushOnDestroy());
}

}  // namespace

// Work-array bridge (eaopalr, eaopall, eaopalc) and solver errors (eaoperr), with the host's
// error log that records what they raise.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoError.h"
#include "ZOROZOMathKernel/ZorOzoMemoryManager.h"
#include "ZOROZOOptimization/ZorOzoExport.h"
#include "ZOROZOOptimization/ZorOzoRoutines.h"

namespace {

constexpr int kUntouchedStatus = 17;  // a status value no routine writes

std::vector<std::string> loggedMessages() {
  std::vector<std::string> out;
  for (const ZorOzoRecordedError& e : ZorOzoErrorLog::Entries()) out.push_back(e.message);
  return out;
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { ZorOzoErrorLog::Clear(); }
  void TearDown() override {
    ZorOzoErrorLog::Clear();
    ZorOzoErrorLog::SetSeverity(2);
  }

  // The block an offset designates, computed as the callers do: anchor + (offset - 1) * 8.
  char* blockAt(const void* base, std::int64_t offset) {
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(base) +
                                   static_cast<std::uintptr_t>(offset - 1) * 8u);
  }

  int obtain(int typeCode, int count, std::int64_t& offset, int& index, const void* base) {
    return eaopall(&memory, base, &typeCode, &count, &offset, &index, &status);
  }

  ZorOzoMemoryManager memory{100};
  alignas(64) double anchor[1] = {0.0};
  int status = kUntouchedStatus;
};

struct TypeCase {
  int typeCode;
  std::int64_t elementSize;
};

class BridgeTypeTest : public BridgeTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(BridgeTypeTest, ValidTypeCodeGivesABlockOfCountElementsAtItsOffset) {
  const TypeCase c = GetParam();
  constexpr int kCount = 37;
  std::int64_t offset = 0;
  int index = 0;
  const int expectedIndex = memory.GetIndiceAllocation();
  ASSERT_EQ(obtain(c.typeCode, kCount, offset, index, anchor), 0);
  EXPECT_EQ(status, kUntouchedStatus);
  EXPECT_EQ(index, expectedIndex);
  EXPECT_EQ(memory.BytesHeld(), kCount * c.elementSize);
  char* block = blockAt(anchor, offset);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u);
  // The whole block is ours: the sanitizer build checks every byte written here.
  std::memset(block, 0x3c, static_cast<std::size_t>(kCount * c.elementSize));
  EXPECT_TRUE(ZorOzoErrorLog::Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(TypeCodes,
                         BridgeTypeTest,
                         ::testing::Values(TypeCase{1, 1},
                                           TypeCase{2, 2},
                                           TypeCase{3, 4},
                                           TypeCase{4, 4},
                                           TypeCase{5, 8},
                                           TypeCase{6, 8},
                                           TypeCase{-1, 1},
                                           TypeCase{-16, 16},
                                           TypeCase{-64, 64}));

// Element sizes that are not powers of two need only their own alignment (the largest power of
// two dividing the size) from the anchor, so every request succeeds whatever the block's address,
// and fifty of them hold fifty blocks, released together by the mark.
TEST_F(BridgeTest, NegativeTypeCodesOfAnySizeGiveEveryBlock) {
  alignas(64) double twoLines[16] = {};
  const double* const bases[] = {anchor, twoLines + 1};
  for (const double* base : bases) {
    for (int typeCode : {-3, -12, -24, -40}) {
      SCOPED_TRACE(typeCode);
      const int mark = memory.GetIndiceAllocation();
      for (int request = 0; request < 50; ++request) {
        std::int64_t offset = 0;
        int index = 0;
        ASSERT_EQ(obtain(typeCode, 5 + request, offset, index, base), 0) << request;
        std::memset(blockAt(base, offset), 0x5a,
                    static_cast<std::size_t>(-typeCode * (5 + request)));
      }
      EXPECT_EQ(status, kUntouchedStatus);
      EXPECT_EQ(memory.BlockCount(), 50);
      EXPECT_EQ(memory.Desallocation(mark), 0);
      EXPECT_EQ(memory.BlockCount(), 0);
    }
  }
  EXPECT_TRUE(ZorOzoErrorLog::Entries().empty());
}

TEST_F(BridgeTest, InvalidTypeCodesAreRefusedWithTheirMessage) {
  for (int typeCode : {0, 7, 100, INT_MAX}) {
    ZorOzoErrorLog::Clear();
    status = kUntouchedStatus;
    std::int64_t offset = -5;
    int index = -5;
    EXPECT_EQ(obtain(typeCode, 4, offset, index, anchor), 1) << typeCode;
    EXPECT_EQ(status, 2);
    EXPECT_EQ(offset, -5);
    EXPECT_EQ(index, -5);
    EXPECT_EQ(loggedMessages(), std::vector<std::string>{"Invalid Allocation Type"});
  }
  EXPECT_EQ(memory.BlockCount(), 0);
}

// A negative count read as an unsigned byte count lies beyond any size: it is the overflow.
TEST_F(BridgeTest, NegativeCountIsTheUnsignedOverflow) {
  for (const auto& [typeCode, count] :
       {std::pair{5, -1}, std::pair{1, -1}, std::pair{3, INT_MIN}, std::pair{INT_MIN, -2}}) {
    ZorOzoErrorLog::Clear();
    status = kUntouchedStatus;
    std::int64_t offset = 0;
    int index = 0;
    EXPECT_EQ(obtain(typeCode, count, offset, index, anchor), 1) << typeCode << " " << count;
    EXPECT_EQ(status, 2);
    EXPECT_EQ(loggedMessages(),
              std::vector<std::string>{"Impossible to allocate: Unsigned long int overflow"});
  }
  EXPECT_EQ(memory.RequestCount(), 0);
}

// Products that pass 32 bits are asked of the manager in full: 2^30 elements of 4 bytes is 4 GiB,
// which the budget refuses (a 32-bit product would have wrapped to a tiny block).
TEST_F(BridgeTest, ByteCountIsComputedInSixtyFourBits) {
  struct Case {
    int typeCode;
    int count;
  };
  for (const Case c : {Case{-4, 1 << 30}, Case{INT_MIN, INT_MAX}, Case{5, INT_MAX}}) {
    ZorOzoMemoryManager m(100);
    m.SetByteBudget(1 << 20);
    status = kUntouchedStatus;
    std::int64_t offset = 0;
    int index = 0;
    int typeCode = c.typeCode;
    int count = c.count;
    EXPECT_EQ(eaopall(&m, anchor, &typeCode, &count, &offset, &index, &status), 1);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(m.RequestCount(), 1);
    EXPECT_EQ(m.BlockCount(), 0);
  }
  // A refusal of the manager carries no message.
  EXPECT_TRUE(ZorOzoErrorLog::Entries().empty());
}

TEST_F(BridgeTest, CountZeroObtainsABlockOfSizeZero) {
  std::int64_t offset = 0;
  int index = 0;
  ASSERT_EQ(obtain(5, 0, offset, index, anchor), 0);
  EXPECT_EQ(memory.BlockCount(), 1);
  EXPECT_EQ(memory.BytesHeld(), 0);
  EXPECT_EQ(status, kUntouchedStatus);
}

TEST_F(BridgeTest, ManagerRefusalSetsStatusWithoutMessage) {
  memory.RefuseRequest(1);
  std::int64_t offset = 0;
  int index = 0;
  EXPECT_EQ(obtain(5, 10, offset, index, anchor), 1);
  EXPECT_EQ(status, 2);
  EXPECT_TRUE(ZorOzoErrorLog::Entries().empty());
  EXPECT_EQ(memory.BlockCount(), 0);
}

TEST_F(BridgeTest, OffsetsOfSeveralBlocksAddressDistinctArraysFromOneAnchor) {
  std::int64_t offsets[3] = {};
  int index = 0;
  ASSERT_EQ(obtain(5, 10, offsets[0], index, anchor), 0);
  ASSERT_EQ(obtain(3, 7, offsets[1], index, anchor), 0);
  ASSERT_EQ(obtain(5, 1, offsets[2], index, anchor), 0);
  auto* x = reinterpret_cast<double*>(blockAt(anchor, offsets[0]));
  auto* flags = reinterpret_cast<int*>(blockAt(anchor, offsets[1]));
  auto* y = reinterpret_cast<double*>(blockAt(anchor, offsets[2]));
  for (int i = 0; i < 10; ++i) x[i] = i + 0.5;
  for (int i = 0; i < 7; ++i) flags[i] = 100 + i;
  y[0] = -1.0;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(x[i], i + 0.5);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(flags[i], 100 + i);
  EXPECT_EQ(y[0], -1.0);
  EXPECT_NE(offsets[0], offsets[1]);
  EXPECT_NE(offsets[1], offsets[2]);
}

// A block whose distance from the anchor is not a whole number of elements is refused; the
// block stays with the manager until the caller's mark is released.
TEST_F(BridgeTest, MisalignedAnchorIsAnAllocationSoftwareError) {
  const char* misaligned = reinterpret_cast<const char*>(anchor) + 4;
  const int mark = memory.GetIndiceAllocation();
  std::int64_t offset = 0;
  int index = 0;
  EXPECT_EQ(obtain(3, 4, offset, index, misaligned), 1);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(loggedMessages(), std::vector<std::string>{"Allocation Software Error"});
  EXPECT_EQ(memory.BlockCount(), 1);
  EXPECT_EQ(memory.Desallocation(mark), 0);
}

// An anchor 8 bytes past a 64-byte boundary: every block lies a multiple of 8 but never of 16
// bytes away, so 8-byte elements are addressable from it and 16-byte elements are not.
TEST_F(BridgeTest, BlockMustLieAWholeNumberOfElementsFromTheAnchor) {
  alignas(64) double twoLines[16] = {};
  const double* offAnchor = twoLines + 1;
  std::int64_t offset = 0;
  int index = 0;
  EXPECT_EQ(obtain(5, 3, offset, index, offAnchor), 0);
  EXPECT_EQ(status, kUntouchedStatus);
  EXPECT_EQ(obtain(-16, 3, offset, index, offAnchor), 1);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(loggedMessages(), std::vector<std::string>{"Allocation Software Error"});
}

TEST_F(BridgeTest, NullHandleIsACallerFault) {
  int mark = 99;
  eaopalr(nullptr, &mark);
  EXPECT_EQ(mark, 0);
  EXPECT_EQ(loggedMessages(), std::vector<std::string>{"Allocation Software Not Initialized"});

  ZorOzoErrorLog::Clear();
  int typeCode = 5;
  int count = 4;
  std::int64_t offset = -3;
  int index = -3;
  EXPECT_EQ(eaopall(nullptr, anchor, &typeCode, &count, &offset, &index, &status),
            kZorOzoBadHandle);
  EXPECT_EQ(eaopalc(nullptr, &mark, &status), kZorOzoBadHandle);
  EXPECT_EQ(status, kUntouchedStatus);
  EXPECT_EQ(offset, -3);
  EXPECT_EQ(index, -3);
  EXPECT_TRUE(ZorOzoErrorLog::Entries().empty());
}

// Two routines nested: the inner release leaves the outer arrays in place.
TEST_F(BridgeTest, NestedMarksReleaseOnlyTheInnerArrays) {
  int outer = 0;
  eaopalr(&memory, &outer);
  EXPECT_EQ(outer, 1);
  std::int64_t offsetX = 0;
  std::int64_t offsetF = 0;
  int index = 0;
  ASSERT_EQ(obtain(5, 20, offsetX, index, anchor), 0);
  ASSERT_EQ(obtain(3, 20, offsetF, index, anchor), 0);
  auto* x = reinterpret_cast<double*>(blockAt(anchor, offsetX));
  for (int i = 0; i < 20; ++i) x[i] = 2.0 * i;

  int inner = 0;
  eaopalr(&memory, &inner);
  EXPECT_EQ(inner, 3);
  std::int64_t offsetW = 0;
  ASSERT_EQ(obtain(5, 500, offsetW, index, anchor), 0);
  ASSERT_EQ(eaopalc(&memory, &inner, &status), 0);
  EXPECT_EQ(memory.BlockCount(), 2);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(x[i], 2.0 * i);

  ASSERT_EQ(eaopalc(&memory, &outer, &status), 0);
  EXPECT_EQ(memory.BlockCount(), 0);
  EXPECT_EQ(status, kUntouchedStatus);
}

TEST_F(BridgeTest, ReleaseToAMarkNeverTakenIsAnAllocationSoftwareError) {
  const int mark = 42;
  EXPECT_EQ(eaopalc(&memory, &mark, &status), 1);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(loggedMessages(), std::vector<std::string>{"Allocation Software Error"});
}

// ---- eaoperr ----------------------------------------------------------------------------------

class SolverErrorTest : public BridgeTest {
 protected:
  ZorOzoRecordedError onlyEntry() {
    const std::vector<ZorOzoRecordedError> entries = ZorOzoErrorLog::Entries();
    EXPECT_EQ(entries.size(), 1u);
    return entries.empty() ? ZorOzoRecordedError{} : entries.front();
  }
};

// The one use of the core: code 3, no parameters, text length 80.
TEST_F(SolverErrorTest, RelaxationFailureWithoutParametersIsNotFatalByDefault) {
  int code = 3;
  const int none = 0;
  const int textLength = 80;
  const char texts[1] = {' '};
  EXPECT_EQ(eaoperr(&code, &none, nullptr, &none, nullptr, &textLength, &none, texts, 80), 0);
  EXPECT_EQ(code, 0);

  const ZorOzoRecordedError e = onlyEntry();
  EXPECT_EQ(e.key, "ERR_0003");
  EXPECT_EQ(e.name, "ZorOzoaniOptiError");
  EXPECT_EQ(e.code, 3);
  EXPECT_EQ(e.severity, 2);
  EXPECT_EQ(e.message, ZorOzoErrorLog::CatalogMessage("ZorOzoaniOptiError", "ERR_0003"));
  EXPECT_NE(e.message.find("move limits"), std::string::npos) << e.message;
  ASSERT_EQ(e.parameters.size(), 25u);
  for (const std::string& p : e.parameters) EXPECT_EQ(p, "");
}

TEST_F(SolverErrorTest, OtherSeverityStopsTheCallerAndKeepsTheCode) {
  for (long severity : {0L, 1L, 3L}) {
    ZorOzoErrorLog::Clear();
    ZorOzoErrorLog::SetSeverity(severity);
    int code = 3;
    const int none = 0;
    const int textLength = 80;
    EXPECT_EQ(eaoperr(&code, &none, nullptr, &none, nullptr, &textLength, &none, nullptr, 80), 1);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(onlyEntry().severity, severity);
  }
}

TEST_F(SolverErrorTest, ParametersFillTheirSlots) {
  int code = 12;
  const int ints[] = {7, -2, 0};
  const double reals[] = {0.5, 1e-10, -3.0};
  const char texts[] =
      "  first "
      "second  "
      "        ";  // three texts of 8
  const int nInt = 3;
  const int nReal = 3;
  const int nText = 3;
  const int textLength = 8;
  EXPECT_EQ(eaoperr(&code, &nInt, ints, &nReal, reals, &textLength, &nText, texts, 8), 0);

  const ZorOzoRecordedError e = onlyEntry();
  EXPECT_EQ(e.key, "ERR_0012");
  EXPECT_EQ(e.message, "");  // not in the catalog
  std::vector<std::string> expected(25);
  expected[0] = "7";
  expected[1] = "-2";
  expected[2] = "0";
  expected[10] = "0.5";
  expected[11] = "1e-10";
  expected[12] = "-3";
  expected[20] = "first";
  expected[21] = "second";
  expected[22] = "";
  EXPECT_EQ(e.parameters, expected);
}

// The reals are written as printf's "%g" writes them: six significant digits, the exponent form
// below 1e-4 and from 1e6 on, trailing zeros dropped.
TEST_F(SolverErrorTest, RealsAreWrittenAsPercentG) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{1.234567, "1.23457"},  {123456.0, "123456"}, {1234567.0, "1.23457e+06"},
               {0.0001, "0.0001"},     {0.00001, "1e-05"},   {100.0, "100"},
               {-2.5e300, "-2.5e+300"}};
  for (const auto& c : cases) {
    ZorOzoErrorLog::Clear();
    int code = 5;
    const int none = 0;
    const int one = 1;
    EXPECT_EQ(eaoperr(&code, &none, nullptr, &one, &c.value, &none, &none, nullptr, 0), 0);
    EXPECT_EQ(onlyEntry().parameters[10], c.text) << c.value;
  }
}

// Counts beyond the ten integers, ten reals and five texts are cut to their slots instead of
// spilling into the next kind or past the last string.
TEST_F(SolverErrorTest, CountsBeyondTheSlotsAreCut) {
  int code = 3;
  std::vector<int> ints(12);
  std::vector<double> reals(12);
  for (int k = 0; k < 12; ++k) {
    ints[k] = k + 1;
    reals[k] = k + 0.25;
  }
  const std::string texts = "a b c d e f g ";  // seven texts of 2
  const int nInt = 12;
  const int nReal = 12;
  const int nText = 7;
  const int textLength = 2;
  EXPECT_EQ(eaoperr(&code, &nInt, ints.data(), &nReal, reals.data(), &textLength, &nText,
                    texts.data(), 2),
            0);
  const ZorOzoRecordedError e = onlyEntry();
  ASSERT_EQ(e.parameters.size(), 25u);
  EXPECT_EQ(e.parameters[9], "10");
  EXPECT_EQ(e.parameters[10], "0.25");
  EXPECT_EQ(e.parameters[19], "9.25");
  EXPECT_EQ(e.parameters[20], "a");
  EXPECT_EQ(e.parameters[24], "e");
}

TEST_F(SolverErrorTest, KeyHoldsAtLeastFourDigits) {
  for (const auto& [code, key] :
       {std::pair{0, "ERR_0000"}, std::pair{3, "ERR_0003"}, std::pair{12345, "ERR_12345"}}) {
    ZorOzoErrorLog::Clear();
    int c = code;
    const int none = 0;
    eaoperr(&c, &none, nullptr, &none, nullptr, &none, &none, nullptr, 0);
    EXPECT_EQ(onlyEntry().key, key);
  }
}

// ---- the host's error log ---------------------------------------------------------------------

TEST_F(BridgeTest, LogOwnsEveryErrorAndClearReleasesThem) {
  const KorUnicodeString message("disk full");
  auto* held = new ZorOzoError(&message);
  EXPECT_EQ(held->RefCount(), 1u);  // the log's reference
  held->AddRef();
  ZorOzoErrorTools::Create(nullptr);
  ZorOzoErrorTools::Create("named failure");
  ASSERT_EQ(ZorOzoErrorLog::Count(), 3);
  const std::vector<std::string> messages = loggedMessages();
  EXPECT_EQ(messages[0], "disk full");
  EXPECT_FALSE(messages[1].empty());  // a generic failure still says something
  EXPECT_EQ(messages[2], "named failure");

  ZorOzoErrorLog::Clear();
  EXPECT_EQ(ZorOzoErrorLog::Count(), 0);
  // The extra reference kept the object alive; releasing it deletes the object.
  EXPECT_EQ(held->RefCount(), 1u);
  EXPECT_EQ(held->Release(), 0u);
}

TEST_F(BridgeTest, ErrorReleasedByItsHolderLeavesTheLog) {
  const KorUnicodeString message("short-lived");
  auto* error = new ZorOzoError(&message);
  ASSERT_EQ(ZorOzoErrorLog::Count(), 1);
  error->Release();  // drops the log's reference: the log must not keep a dead object
  EXPECT_EQ(ZorOzoErrorLog::Count(), 0);
}

}  // namespace

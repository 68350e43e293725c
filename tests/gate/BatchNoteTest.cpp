// The note a batch leaves before its exchanges, read back by the next run.
#include <gtest/gtest.h>

#include "gate/BatchNote.h"
#include "support/TestSupport.h"

namespace gate {
namespace {

TEST(BatchNote, ReadsBackWhatItWrote) {
  const std::vector<NotedMessage> cases[] = {
      {},
      {{0, "1.MSG", {1, 2}, {3, 4}}},
      // A name may hold blanks, colons and line ends.
      {{5, "a b:\n7.MSG", {18446744073709551615u, 0}, {9, 10}}, {63, "", {1, 1}, {1, 1}}},
  };
  for (const auto& messages : cases) {
    std::vector<NotedMessage> back = {{1, "stale", {}, {}}};
    ASSERT_TRUE(ReadNote(NoteText(messages), &back)) << NoteText(messages);
    ASSERT_EQ(back.size(), messages.size());
    for (size_t i = 0; i < back.size(); ++i) {
      EXPECT_EQ(back[i].Slot, messages[i].Slot);
      EXPECT_EQ(back[i].Name, messages[i].Name);
      EXPECT_EQ(back[i].Rebuilt, messages[i].Rebuilt);
      EXPECT_EQ(back[i].Judged, messages[i].Judged);
    }
  }
}

TEST(BatchNote, ADamagedNoteIsNoNote) {
  const std::string good = NoteText({{3, "12.MSG", {1, 2}, {1, 3}}});
  const std::string damaged[] = {
      "junk",
      "gate batch 2\n3 1 2 1 3 6:12.MSG\n",
      "gate batch 1\n64 1 2 1 3 6:12.MSG\n",  // no such scratch name
      "gate batch 1\n3 1 2 1 3 9:12.MSG\n",   // the name runs past the end
      "gate batch 1\n3 1 2 1 3 5:12.MSG\n",   // no line end after the name
      "gate batch 1\n3 1 2 1 6:12.MSG\n",     // a number missing
      good.substr(0, good.size() - 1),
  };
  for (const std::string& text : damaged) {
    std::vector<NotedMessage> back;
    EXPECT_FALSE(ReadNote(text, &back)) << text;
  }
}

// Without a note that reads, what stands under a scratch name may be the
// only copy of a message: it is kept as a new message, and said.
TEST(BatchNote, AnUnreadableNoteRemovesNothing) {
  test::GateHome home;
  home.PrepareAnna(2);
  test::WriteFile(home.Home("gate.lck"), "junk");
  test::WriteFile(home.NetPath("gatetm05.tmp"), "perhaps a message");
  EXPECT_EQ(home.Run(), 0);
  EXPECT_EQ(home.Console.Err,
            home.Home("gate.lck") +
                ": the note of an interrupted batch cannot be read (it is damaged): what stands under "
                "the gate's scratch names cannot be told from another program's version of a "
                "message, and is kept as a new message\n" +
                home.NetPath("gatetm05.tmp") + ": saved as " + home.NetPath("3.MSG") +
                "; remove it if it is the gate's own copy\n");
  EXPECT_EQ(home.Message("3.MSG"), "perhaps a message");
  EXPECT_TRUE(home.Gated("1.MSG"));
  EXPECT_TRUE(home.Gated("2.MSG"));
  // The note is cleared with what it named settled.
  home.Console.Err.clear();
  EXPECT_EQ(home.Run(), 0);
  EXPECT_EQ(home.Console.Err, "");
}

}  // namespace
}  // namespace gate

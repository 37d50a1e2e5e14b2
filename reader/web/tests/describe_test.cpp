// What the web page is told at a wait: the reader's wait and page data as JSON, texts in
// Unicode and escaped, and the page only when it is new.
#include "reader/web/describe.h"

#include <gtest/gtest.h>

#include "reader/console/console.h"
#include "reader/engine/engine.h"
#include "reader/testing/reader_fixture.h"

namespace yarnspin {
namespace {

TEST(Describe, TellsTheWaitAndANewPageOnce) {
  testing::ReaderFixture f;
  f.OpenStory("TEST.YRN", storykit::StoryBuilder()
                              .Line("/C Caf\x82 \"Q\\\\\"")
                              .Line("[A] On")
                              .Choices({"end"})
                              .Label("end")
                              .Line("/E"));
  DrawHelpBar(f.r());
  ComposePage(f.r());
  f.pc.PushKeys("a");
  uint32_t told = 0;
  // The choice wait is marked as the wait begins; here it is marked by hand, as the reader
  // would before reading the key.
  MarkWait(f.r(), WaitKind::kChoice);
  f.r().engine.Await.Letters = "A";
  const std::string first = web::Describe(f.r(), told);
  EXPECT_NE(first.find("\"kind\":\"choice\",\"screen\":\"page\""), std::string::npos) << first;
  EXPECT_NE(first.find("\"letters\":\"A\""), std::string::npos) << first;
  EXPECT_NE(first.find("\"story\":\"TEST\""), std::string::npos) << first;
  EXPECT_NE(first.find("{\"kind\":\"centred\",\"text\":\"Caf\xC3\xA9 \\\"Q\\\\\\\"\",\"row\":13}"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("{\"kind\":\"choice\",\"text\":\"[A] On\",\"row\":14}"), std::string::npos)
      << first;
  EXPECT_NE(first.find("\"choices\":[{\"letter\":\"A\",\"line\":2}]"), std::string::npos) << first;
  const std::string again = web::Describe(f.r(), told);
  EXPECT_EQ(again.find("\"page\":{"), std::string::npos) << again;
}

}  // namespace
}  // namespace yarnspin

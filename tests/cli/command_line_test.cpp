// The command lines of yarnspin and orderform, run as built: --help and --version answer
// without a terminal, anything else is refused with one line and exit code 2, and without
// arguments the programs start as before (here: refuse a standard input that is no terminal).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "tests/support/process_support.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

Outcome RunProgram(const std::string& program, const std::string& args,
                   const std::string& stdout_to = "") {
  // ctest runs the cases side by side: each process has a file of its own.
  const auto err_file = std::filesystem::path(testing::TempDir()) /
                        ("command_line_test." + std::to_string(getpid()) + ".err");
  Outcome run;
  std::string command = "{ " + testsupport::Quote(program) + " " + args + " </dev/null 2>" +
                        testsupport::Quote(err_file.string());
  if (!stdout_to.empty()) command += " >" + stdout_to;
  run.out = testsupport::Shell(command + "; }", &run.status);
  {
    std::ifstream in(err_file);
    run.err.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove(err_file);
  return run;
}

struct Case {
  const char* name;
  const char* program;
  const char* args;
  int status;
  const char* out_begins;  // nullptr: nothing on standard output
  const char* err_begins;  // nullptr: nothing on standard error; else exactly one line
};

const Case kCases[] = {
    {"YarnspinHelp", YARNSPIN_PATH, "--help", 0, "Usage: yarnspin [--help | --version]\n", nullptr},
    {"YarnspinVersion", YARNSPIN_PATH, "--version", 0, "yarnspin " YARN_VERSION "\n", nullptr},
    {"OrderformHelp", ORDERFORM_PATH, "--help", 0, "Usage: orderform [--help | --version]\n",
     nullptr},
    {"OrderformVersion", ORDERFORM_PATH, "--version", 0, "orderform " YARN_VERSION "\n", nullptr},
    {"YarnspinWord", YARNSPIN_PATH, "story.YRN", 2, nullptr,
     "yarnspin: unexpected argument 'story.YRN'"},
    {"YarnspinShortOption", YARNSPIN_PATH, "-h", 2, nullptr, "yarnspin: unknown option '-h'"},
    {"YarnspinHelpAndMore", YARNSPIN_PATH, "--help x", 2, nullptr,
     "yarnspin: --help takes no other argument, not 'x'"},
    {"YarnspinEmptyArgument", YARNSPIN_PATH, "''", 2, nullptr, "yarnspin: unexpected argument ''"},
    {"OrderformOption", ORDERFORM_PATH, "--versions", 2, nullptr,
     "orderform: unknown option '--versions'"},
    {"OrderformVersionAndMore", ORDERFORM_PATH, "--version --help", 2, nullptr,
     "orderform: --version takes no other argument, not '--help'"},
    // Without arguments nothing changes: the programs need a terminal, as they always did.
    {"YarnspinNoArguments", YARNSPIN_PATH, "", 1, nullptr, "yarnspin: needs a terminal"},
    {"OrderformNoArguments", ORDERFORM_PATH, "", 1, nullptr, "orderform: needs a terminal"},
};

class CommandLineTest : public testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, AnswersOrRefuses) {
  const Case& c = GetParam();
  const Outcome run = RunProgram(c.program, c.args);
  EXPECT_EQ(run.status, c.status);
  if (c.out_begins == nullptr) {
    EXPECT_EQ(run.out, "");
  } else {
    EXPECT_TRUE(run.out.starts_with(c.out_begins)) << run.out;
  }
  if (c.err_begins == nullptr) {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_TRUE(run.err.starts_with(c.err_begins)) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLineTest, testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The man pages name the version that --version prints.
TEST(CommandLine, TheManPagesNameTheVersion) {
  for (const char* page : {"yarnspin.1", "orderform.1", "yrnc.1"}) {
    std::ifstream in(std::string(YARN_SOURCE_DIR) + "/docs/man/" + page);
    std::string first;
    std::getline(in, first);
    EXPECT_NE(first.find("\"yarnspin " YARN_VERSION "\""), std::string::npos)
        << page << ": " << first;
  }
}

// The usage says where the sample stories are installed and why a copy is needed.
TEST(CommandLine, YarnspinHelpNamesTheInstalledStories) {
  const Outcome run = RunProgram(YARNSPIN_PATH, "--help");
  EXPECT_NE(run.out.find("installed in " YARN_STORIES_DIR), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("writable copy"), std::string::npos) << run.out;
  // A build that was never installed says that the folder holds no stories yet, rather than
  // send the user there; an installed one does not.
  const bool installed = !pc::ListFilesWithExtension("YRN", false, YARN_STORIES_DIR).empty();
  EXPECT_EQ(run.out.find("holds none yet") == std::string::npos, installed) << run.out;
  const Outcome orderform = RunProgram(ORDERFORM_PATH, "--help");
  EXPECT_EQ(orderform.out.find("none there yet") == std::string::npos, installed) << orderform.out;
  // Every line fits an 80-column terminal.
  size_t start = 0;
  for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 80u) << run.out.substr(start, end - start);
  }
}

TEST(CommandLine, HelpThatCannotBeWrittenFails) {
  for (const char* program : {YARNSPIN_PATH, ORDERFORM_PATH}) {
    const Outcome run = RunProgram(program, "--help", "/dev/full");
    EXPECT_EQ(run.status, 1) << program;
    EXPECT_NE(run.err.find("cannot write to standard output"), std::string::npos) << run.err;
  }
}

}  // namespace

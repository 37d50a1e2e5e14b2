// The terminal's description, read through terminfo (libtinfo). <term.h> defines a macro for
// every capability name, so it is seen by this file alone.
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/terminal/terminal_internal.h"
// Last: its macros would rewrite the names of the headers above.
#include <term.h>
#include <termcap.h>  // ospeed

namespace pc::terminal {

namespace {

// tputs() delivers its bytes one at a time to a function without context.
std::string* g_tputs_out = nullptr;

extern "C" int AppendTputsByte(int c) {
  g_tputs_out->push_back(static_cast<char>(c));
  return c;
}

// Appends a capability's bytes as tputs() sends them: padding in the description ("$<5>")
// becomes what the terminal needs, which on every terminal of today is nothing.
void AppendThroughTputs(std::string& out, const char* s) {
  if (s == nullptr || s[0] == '\0') return;
  g_tputs_out = &out;
  tputs(s, 1, AppendTputsByte);
  g_tputs_out = nullptr;
}

std::string Expanded(const char* name) {
  std::string out;
  AppendThroughTputs(out, Cap(name));
  return out;
}

const char* const kParamCapNames[] = {"cup", "hpa", "vpa",   "cuf",  "cub",
                                      "cuu", "cud", "setaf", "setab"};
const char* g_param_caps[9] = {};

void AppendParam(std::string& out, ParamCap cap, int p1, int p2) {
  const char* format = g_param_caps[static_cast<int>(cap)];
  if (format == nullptr || format[0] == '\0') return;
  // tiparm takes exactly the parameters the capability has.
  const char* s = cap == ParamCap::kCup ? tiparm(format, p1, p2) : tiparm(format, p1);
  AppendThroughTputs(out, s);
}

}  // namespace

bool LoadTerminfo() {
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != 0) return false;
  // Padding ("$<2>" in vt100's sequences) was for serial lines: at line speed 0 tputs() sends
  // no pad characters, only the sequences themselves.
  ospeed = 0;
  return true;
}

const char* Cap(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return "";
  return s;
}

int NumCap(const char* name) {
  const int n = tigetnum(name);
  return n >= 0 ? n : -1;
}

bool FlagCap(const char* name) {
  return tigetflag(name) > 0;
}

TerminalCaps ReadCaps() {
  TerminalCaps c;
  c.cr = Expanded("cr");
  c.home = Expanded("home");
  c.cuu1 = Expanded("cuu1");
  c.cud1 = Expanded("cud1");
  c.cub1 = Expanded("cub1");
  c.cuf1 = Expanded("cuf1");
  c.el = Expanded("el");
  c.clear = Expanded("clear");
  c.civis = Expanded("civis");
  c.cnorm = Expanded("cnorm");
  c.sgr0 = Expanded("sgr0");
  c.bold = Expanded("bold");
  c.rev = Expanded("rev");
  c.smul = Expanded("smul");
  c.blink = Expanded("blink");
  c.smacs = Expanded("smacs");
  c.rmacs = Expanded("rmacs");
  c.bel = Expanded("bel");
  for (int i = 0; i < 9; ++i) {
    g_param_caps[i] = Cap(kParamCapNames[i]);
    c.has[i] = g_param_caps[i][0] != '\0';
  }
  c.param = AppendParam;
  c.auto_margins = FlagCap("am");
  c.eat_newline = FlagCap("xenl");
  c.back_colour_erase = FlagCap("bce");
  c.move_in_standout = FlagCap("msgr");
  c.colours = NumCap("colors");
  // acsc: pairs of the VT100 line-drawing letter and the terminal's character for it.
  const char* acsc = Cap("acsc");
  for (size_t i = 0; acsc[i] != '\0' && acsc[i + 1] != '\0'; i += 2) {
    const auto letter = static_cast<unsigned char>(acsc[i]);
    if (letter < 128) c.acs[letter] = acsc[i + 1];
  }
  return c;
}

}  // namespace pc::terminal

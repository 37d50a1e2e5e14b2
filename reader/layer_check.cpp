// The program of a layer check (reader/CMakeLists.txt): every object of one layer of the reader
// is linked into it with nothing but the layers below, so that a call from a layer into one
// above it (the engine opening a tool's screen directly, say) fails the build here instead of
// going unnoticed in the programs, which link every layer. Built, never run.
int main() {
  return 0;
}

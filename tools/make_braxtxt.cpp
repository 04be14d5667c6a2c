// Builds the message text file: each line "N text" of the source becomes record N,
// 80 bytes: two unused blanks, then the text padded with blanks. Lines starting with # are comments.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_braxtxt SOURCE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "make_braxtxt: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::map<int, std::string> texts;
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t blank = line.find(' ');
    int n = std::atoi(line.substr(0, blank).c_str());
    std::string text = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (n < 1 || text.size() > 78) {
      std::cerr << argv[1] << ":" << line_no << ": bad message line\n";
      return 1;
    }
    texts[n] = text;
  }
  std::string image;
  int last = texts.empty() ? 0 : texts.rbegin()->first;
  for (int n = 1; n <= last; ++n) {
    std::string record = "  " + texts[n];
    record.resize(80, ' ');
    image += record;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  return out ? 0 : 1;
}

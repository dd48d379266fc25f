#pragma once
// The drawing operators of a one-page PDF made by the PDF builder: image placements and the text line.

#include <zlib.h>

#include <regex>
#include <string>
#include <vector>

namespace tolvan::test {

// The page's drawing operators, out of its compressed content stream.
inline std::string PageContent(const std::string& pdf) {
    std::string all;
    for (size_t at = 0; (at = pdf.find("stream", at)) != std::string::npos; at += 6) {
        if (at >= 3 && pdf.compare(at - 3, 3, "end") == 0)
            continue;
        size_t start = at + 6;
        if (pdf.compare(start, 2, "\r\n") == 0)
            start += 2;
        else if (pdf[start] == '\n')
            start += 1;
        size_t end = pdf.find("endstream", start);
        if (end == std::string::npos)
            break;
        z_stream z{};
        inflateInit(&z);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.data() + start));
        z.avail_in = static_cast<uInt>(end - start);
        std::string out;
        char buffer[65536];
        int status = Z_OK;
        while (status == Z_OK) {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            status = inflate(&z, Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - z.avail_out);
        }
        inflateEnd(&z);
        if (status == Z_STREAM_END && out.find(" cm") != std::string::npos)
            all += out;
    }
    return all;
}

struct Placement {
    double width, height, x, y;
};

inline std::vector<Placement> Images(const std::string& content) {
    std::vector<Placement> found;
    std::regex drawn(R"(([-\d.]+) 0 0 ([-\d.]+) ([-\d.]+) ([-\d.]+) cm\s*/\w+ Do)");
    for (std::sregex_iterator i(content.begin(), content.end(), drawn), e; i != e; ++i)
        found.push_back({std::stod((*i)[1]), std::stod((*i)[2]), std::stod((*i)[3]), std::stod((*i)[4])});
    return found;
}

struct TextLine {
    double fontSize = -1, x = 0, y = 0;
    std::string text;
};

inline TextLine Text(const std::string& content) {
    TextLine line;
    std::smatch m;
    if (std::regex_search(content, m,
                          std::regex(R"(/\w+ ([\d.]+) Tf\s*([-\d.]+) ([-\d.]+) Td\s*\((.*)\) Tj)"))) {
        line.fontSize = std::stod(m[1]);
        line.x = std::stod(m[2]);
        line.y = std::stod(m[3]);
        line.text = m[4];
    }
    return line;
}

} // namespace tolvan::test

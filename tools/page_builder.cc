// Joins the page's pieces into app.html, pins its one main script in the
// page's Content-Security-Policy by the script's SHA-256, and writes a C++
// source that holds the page's bytes for the executable.
//
//   page_builder --version X.Y.Z --style FILE --markup FILE... --seed FILE
//                --script FILE --html OUT --source OUT
//
// Markup pieces are joined verbatim in the order given into the body, with
// {{version}} filled in. The script is the page's modules as the bundler
// joined them, embedded as it is. On any error nothing is written and the
// exit status is 1.

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace {

using tw::Error;
using tw::Result;
using tw::Status;

struct BuildPaths {
  std::string version;
  std::string style;
  std::vector<std::string> markup;
  std::string seed;
  std::string script;
  std::string html;
  std::string source;
};

constexpr std::string_view kUsage =
    "usage: page_builder --version X.Y.Z --style FILE --markup FILE... --seed FILE --script FILE "
    "--html OUT --source OUT";

// Filled into the markup wherever a piece holds it.
constexpr std::string_view kVersionPlaceholder = "{{version}}";

Result<BuildPaths> parseArguments(std::span<char* const> args) {
  BuildPaths paths;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string_view flag = args[i];
    if (i + 1 >= args.size()) return Error(std::string(flag) + " needs a value; " + std::string(kUsage));
    const std::string value = args[i + 1];
    if (flag == "--version") {
      paths.version = value;
    } else if (flag == "--style") {
      paths.style = value;
    } else if (flag == "--markup") {
      paths.markup.push_back(value);
    } else if (flag == "--seed") {
      paths.seed = value;
    } else if (flag == "--script") {
      if (!paths.script.empty()) return Error("--script is given twice; the page has one main script");
      paths.script = value;
    } else if (flag == "--html") {
      paths.html = value;
    } else if (flag == "--source") {
      paths.source = value;
    } else {
      return Error("unknown argument " + std::string(flag) + "; " + std::string(kUsage));
    }
  }
  const std::array<std::pair<std::string_view, bool>, 7> required{{
      {"--version", !paths.version.empty()},
      {"--style", !paths.style.empty()},
      {"--markup", !paths.markup.empty()},
      {"--seed", !paths.seed.empty()},
      {"--script", !paths.script.empty()},
      {"--html", !paths.html.empty()},
      {"--source", !paths.source.empty()},
  }};
  for (const auto& [flag, given] : required) {
    if (!given) return Error(std::string(flag) + " is missing; " + std::string(kUsage));
  }
  // The version goes into the markup as it is, so it may hold nothing the
  // HTML parser would read as markup.
  if (!std::regex_match(paths.version, std::regex("[0-9]+(\\.[0-9]+)*"))) {
    return Error("--version " + paths.version + " is not numbers joined by dots, e.g. 0.2.1");
  }
  return paths;
}

Result<std::string> readPiece(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error(path + ": cannot be read");
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return Error(path + ": cannot be read");
  return text;
}

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// A sequence that would change how the HTML parser reads the element the
// piece goes into, so the page would not be what the pieces say.
struct ForbiddenText {
  std::string_view lowerCaseText;
  std::string_view reason;
};

constexpr std::array kScriptForbidden{
    ForbiddenText{"</script", "contains \"</script\" (in any letter case), which would end the script element early"},
    ForbiddenText{"<!--", "contains \"<!--\", which would switch the HTML parser into its escaped script state"},
    // The browser hashes the script after turning CR LF into LF, so the
    // policy's hash would not match the script any more.
    ForbiddenText{"\r", "contains a carriage return; use line feeds only"},
};
constexpr std::array kStyleForbidden{
    ForbiddenText{"</style", "contains \"</style\" (in any letter case), which would end the style element early"},
};
// Under the page's policy any script in the markup would be refused.
constexpr std::array kBodyForbidden{
    ForbiddenText{"<script", "contains a script element; the page runs only its one main script"},
};

Status refuseForbidden(const std::string& path, std::string_view text, std::span<const ForbiddenText> rules) {
  const std::string lower = lowerAscii(text);
  for (const ForbiddenText& rule : rules) {
    if (lower.find(rule.lowerCaseText) != std::string::npos) return Error(path + ": " + std::string(rule.reason));
  }
  return {};
}

Result<std::string> readCheckedPiece(const std::string& path, std::span<const ForbiddenText> rules) {
  Result<std::string> text = readPiece(path);
  if (!text) return text.error();
  TW_TRY(refuseForbidden(path, *text, rules));
  return text;
}

std::string trimAsciiSpace(std::string_view text) {
  const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string sha256Base64(std::string_view text) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> encoded{};
  sodium_bin2base64(encoded.data(), encoded.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return std::string(encoded.data());
}

std::string contentSecurityPolicy(std::string_view mainScript) {
  const std::array<std::string, 10> directives{
      "default-src 'none'",
      "script-src 'sha256-" + sha256Base64(mainScript) + "'",
      "style-src 'unsafe-inline'",
      "img-src data: https:",
      "font-src data:",
      "connect-src 'self'",
      "base-uri 'none'",
      "object-src 'none'",
      "form-action 'none'",
      "frame-src 'none'",
  };
  std::string policy;
  for (const std::string& directive : directives) {
    if (!policy.empty()) policy += ' ';
    policy += directive + ';';
  }
  return policy;
}

std::string assemblePage(std::string_view version, std::string_view style, std::string_view body,
                         std::string_view seed, std::string_view mainScript) {
  std::string html;
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n";
  html += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + contentSecurityPolicy(mainScript) + "\">\n";
  html += "<meta charset=\"UTF-8\">\n";
  html += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1,viewport-fit=cover\">\n";
  html += "<meta name=\"theme-color\" content=\"#265fba\">\n";
  html += "<title>Trackwell \u2022 Live Scout + Secure Updates v" + std::string(version) + "</title>\n";
  html += "<style>\n";
  html += style;
  html += "</style>\n</head>\n<body>\n";
  html += body;
  html += "<script type=\"application/json\" id=\"seed-data\">";
  html += seed;
  html += "</script>\n<script>";
  html += mainScript;
  html += "</script>\n</body>\n</html>\n";
  return html;
}

std::string embeddingSource(std::string_view html) {
  std::ostringstream out;
  out << "// Generated by page_builder from the pieces in page/. Do not edit.\n"
         "#include \"page/embedded_page.h\"\n\n"
         "namespace {\n"
         "constexpr unsigned char kAppHtml[] = {";
  for (std::size_t i = 0; i < html.size(); ++i) {
    out << (i % 24 == 0 ? "\n  " : " ") << static_cast<unsigned>(static_cast<unsigned char>(html[i])) << ',';
  }
  out << "\n};\n"
         "}  // namespace\n\n"
         "namespace tw::page {\n\n"
         "std::string_view appHtml() {\n"
         "  return {reinterpret_cast<const char*>(kAppHtml), sizeof kAppHtml};\n"
         "}\n\n"
         "}  // namespace tw::page\n";
  return out.str();
}

// Written beside the target and renamed over it, so a failed build never
// leaves a half-written page behind for the next compile to embed.
Status writeWhole(const std::string& path, std::string_view bytes) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return Error(path + ": cannot be written");
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) return Error(path + ": cannot be written: " + error.message());
  return {};
}

// Fills in the version; any other "{{" left in a piece is a placeholder the
// builder does not know (a typo, say), which would otherwise reach the user.
Result<std::string> filledMarkup(const std::string& path, std::string text, std::string_view version) {
  for (std::size_t at = text.find(kVersionPlaceholder); at != std::string::npos;
       at = text.find(kVersionPlaceholder, at + version.size())) {
    text.replace(at, kVersionPlaceholder.size(), version);
  }
  if (const std::size_t left = text.find("{{"); left != std::string::npos) {
    const std::size_t close = text.find("}}", left);
    const std::string placeholder = text.substr(left, close == std::string::npos ? 2 : close + 2 - left);
    return Error(path + ": holds the unknown placeholder " + placeholder + "; the builder fills only " +
                 std::string(kVersionPlaceholder));
  }
  return text;
}

Status buildPage(const BuildPaths& paths) {
  Result<std::string> style = readCheckedPiece(paths.style, kStyleForbidden);
  if (!style) return style.error();
  std::string body;
  for (const std::string& piece : paths.markup) {
    Result<std::string> text = readCheckedPiece(piece, kBodyForbidden);
    if (!text) return text.error();
    Result<std::string> filled = filledMarkup(piece, std::move(*text), paths.version);
    if (!filled) return filled.error();
    body += *filled;
  }
  Result<std::string> seed = readCheckedPiece(paths.seed, kScriptForbidden);
  if (!seed) return seed.error();
  // The page reads this block with JSON.parse at start-up; catch a broken
  // seed here rather than as a start-up failure in the user's browser.
  if (!nlohmann::json::accept(*seed)) return Error(paths.seed + ": is not valid JSON");

  Result<std::string> mainScript = readCheckedPiece(paths.script, kScriptForbidden);
  if (!mainScript) return mainScript.error();

  const std::string html = assemblePage(paths.version, *style, body, trimAsciiSpace(*seed), *mainScript);
  TW_TRY(writeWhole(paths.html, html));
  TW_TRY(writeWhole(paths.source, embeddingSource(html)));
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) {
    std::cerr << "page_builder: libsodium could not start\n";
    return 1;
  }
  Result<BuildPaths> paths = parseArguments(std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  if (!paths) {
    std::cerr << "page_builder: " << paths.error().message() << '\n';
    return 1;
  }
  if (Status built = buildPage(*paths); !built) {
    std::cerr << "page_builder: " << built.error().message() << '\n';
    return 1;
  }
  return 0;
}

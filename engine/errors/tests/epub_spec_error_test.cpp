/*
 * Checks the specification error table, its category, the exception and the handler against fixed
 * expectations. The table tests walk every row, then pin chosen rows to their severity and
 * message, which the category must also return. The exception tests build what() from a text and
 * the table message. The handler and raise tests map severities to carrying on or stopping, and
 * confirm that RaiseSpecError and RaiseError throw exactly when the default handler answers false.
 * Every test reads the same process-wide table and handler, so they need no setup and no order.
 */
#include "engine/errors/epub_spec_error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <system_error>

namespace vro {
namespace {

// The fallback message the category gives for any code without a row; several tests compare
// against it by value.
constexpr const char* kUnspecified = "Unspecified EPUB specification error";

// Casts a bare number to the enum so that codes without an enumerator, such as 211 or 0, can still
// be built.
EPUBError Code(int code) { return static_cast<EPUBError>(code); }

TEST(SpecErrorTable, EachCodeNamesItsPart) {
  std::set<SpecPart> parts;
  for (const auto& [code, info] : SpecErrorTable()) {
    parts.insert(info.part);
    // The first digit of a code names its part; the two after it number the row within it.
    EXPECT_EQ(static_cast<int>(code) / 100 - 1, static_cast<int>(info.part)) << static_cast<int>(code);
    // Row numbers start at 1 within a part, so a code such as 200 would fail here while 201
    // passes.
    EXPECT_NE(static_cast<int>(code) % 100, 0) << static_cast<int>(code);
    EXPECT_FALSE(info.message.empty()) << static_cast<int>(code);
  }
  // Every part has its rows.
  EXPECT_EQ(parts, (std::set<SpecPart>{SpecPart::OpenContainerFormat, SpecPart::OpenPublicationsFormat,
                                       SpecPart::ContentDocuments, SpecPart::MediaOverlays,
                                       SpecPart::CanonicalFragmentIdentifiers}));
}

TEST(SpecErrorTable, KeepsThePublishedTextsAndSeverities) {
  struct Row {
    int code;
    ErrorSeverity severity;
    const char* message;
  };
  // Each row pairs a code with its expected severity and exact message; the loop also reads the
  // message through the category, so both lookup paths must agree.
  const Row rows[] = {
      {102, ErrorSeverity::Critical, "Critical. All containers MUST have a META-INF directory."},
      {111, ErrorSeverity::Medium,
       "The 'mimetype' file, contents of the META-INF directory, and package documents MUST "
       "NOT be encrypted."},
      {116, ErrorSeverity::Minor, "A container MUST use UTF-8 for all file names."},
      {205, ErrorSeverity::Medium, "<package> element MUST have version 3.0 (or 2.x for backward compatibility)."},
      {221, ErrorSeverity::Major, "<spine> MUST contain at least one primari <itemref> element (linear=yes)."},
      {224, ErrorSeverity::Major,
       "Spine <itemref> targets MUST include an EPUB Content Document in their fallback chain, "
       "EVEN IF the targetted manifest item's resource is a Core Media Type."},
      {314, ErrorSeverity::Medium,
       "SVG <foreignObject> elements MUST contain only valid XHTML Content Document Flow "
       "content, and its requiredExtensions attribute, if given, MUST be set to "
       "'http://www.idpf.org/2007/ops'."},
      {405, ErrorSeverity::Major, "The root <smil> element MUST contain a single <body> child element."},
      {406, ErrorSeverity::Medium, "The root <smil> element MUST contain a single <body> child element."},
      {505, ErrorSeverity::Major,
       "A CFI could not be parsed-- all special characters MUST be prefixed with a circumflex "
       "(^) character."},
      {527, ErrorSeverity::Medium,
       "A CFI appears to have a number of range components other than 1 (no range) or 3 (a "
       "valid range)."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    // at() throws for a missing key, so a dropped row fails the test instead of comparing against
    // a default value.
    const auto& info = SpecErrorTable().at(Code(row.code));
    EXPECT_EQ(info.severity, row.severity);
    EXPECT_EQ(info.message, row.message);
    EXPECT_EQ(epub_spec_category().message(row.code), row.message);
  }
  // Repeated texts stay separate rows.
  for (auto [a, b] : {std::pair{201, 202}, {308, 309}, {405, 406}}) {
    EXPECT_EQ(SpecErrorTable().at(Code(a)).message, SpecErrorTable().at(Code(b)).message);
  }
}

TEST(SpecErrorCategory, NamesItselfAndFallsBackForCodesWithoutRow) {
  EXPECT_STREQ(epub_spec_category().name(), "EPUB Specification");
  EXPECT_EQ(&epub_spec_category(), &epub_spec_category());
  // None of these codes has a row: 110 and 211 fall between listed codes, while 0, 999 and -1 lie
  // outside every part's rows.
  for (int code : {0, 110, 211, 999, -1}) {
    EXPECT_EQ(epub_spec_category().message(code), kUnspecified);
  }
  EXPECT_STREQ(SpecPartName(SpecPart::CanonicalFragmentIdentifiers), "Canonical Fragment Identifiers 3.0");
  EXPECT_STREQ(SeverityName(ErrorSeverity::Critical), "Critical");
}

TEST(EpubSpecError, ComposesItsTextAndCarriesItsCode) {
  const std::string row111 = epub_spec_category().message(111);
  struct Case {
    int code;
    const char* text;
    std::string what;
  };
  // With code 111 and text "META-INF/container.xml", what() is that text, ": " and the row
  // message; an empty text leaves the row message alone; code 0 yields the text alone, with no
  // message appended.
  const Case cases[] = {
      {111, "META-INF/container.xml", "META-INF/container.xml: " + row111},
      {111, "", row111},
      {205, "", "<package> element MUST have version 3.0 (or 2.x for backward compatibility)."},
      {211, "odd", std::string("odd: ") + kUnspecified},
      {0, "plain text", "plain text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const epub_spec_error error(Code(c.code), c.text);
    EXPECT_EQ(error.what(), c.what);
    EXPECT_EQ(error.code().value(), c.code);
    EXPECT_EQ(&error.code().category(), &epub_spec_category());
  }
  // The one-argument constructor gives the same what() as an empty text.
  EXPECT_EQ(epub_spec_error(Code(111)).what(), row111);
}

TEST(DefaultErrorHandler, CarriesOnOnlyForLesserViolations) {
  // The severities noted beside each code come from the table; 211, which has no row, is expected
  // to carry on.
  const std::pair<int, bool> cases[] = {
      {116, true},   // Minor
      {111, true},   // Medium
      {211, true},   // no row
      {203, false},  // Major
      {108, false},  // Critical
  };
  for (auto [code, carry_on] : cases) {
    const epub_spec_error error(Code(code));
    EXPECT_EQ(DefaultErrorHandler({true, &error}), carry_on) << code;
    // ErrorHandler() returns a copy of the process-wide handler, which must answer as
    // DefaultErrorHandler does.
    EXPECT_EQ(ErrorHandler()({true, &error}), carry_on) << code;
  }
  const std::system_error io(std::make_error_code(std::errc::io_error), "read");
  EXPECT_FALSE(DefaultErrorHandler({false, &io}));
  // A record that claims to be a specification error but is not one still stops.
  EXPECT_FALSE(DefaultErrorHandler({true, &io}));
  // A null error pointer is answered with false as well.
  EXPECT_FALSE(DefaultErrorHandler({true, nullptr}));
}

TEST(RaiseSpecError, ThrowsExactlyWhenTheHandlerStops) {
  // Medium code 111 and rowless 211 carry on, so RaiseSpecError returns without throwing.
  EXPECT_NO_THROW(RaiseSpecError(EPUBError::OCF_ForbiddenEncryption, "x"));
  EXPECT_NO_THROW(RaiseSpecError(Code(211)));
  try {
    RaiseSpecError(EPUBError::OPF_SchemaValidation, "content.opf");
    // Reached only if RaiseSpecError returned; FAIL() ends the test at this point.
    FAIL() << "a Major violation must stop";
  } catch (const epub_spec_error& error) {
    EXPECT_EQ(error.code().value(), 203);
    EXPECT_EQ(std::string(error.what()), "content.opf: Package documents MUST validate according to OPF schema.");
  }
  try {
    RaiseError(std::system_error(std::make_error_code(std::errc::io_error), "read failed"));
    FAIL() << "a non-specification error must stop";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::make_error_code(std::errc::io_error));
    // rfind at position 0 checks only that what() begins with "read failed"; the rest comes from
    // the system error's own message and is not pinned here.
    EXPECT_EQ(std::string(error.what()).rfind("read failed", 0), 0u);
  }
}

}  // namespace
}  // namespace vro

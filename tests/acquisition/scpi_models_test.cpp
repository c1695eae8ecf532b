// Every row of the SCPI model table through every reader of an
// identification line: the row's marks name its model in each of them, so no
// reader keeps marks of its own, and a row that an earlier row shadows fails.
#include "acquisition/scpi_models.h"

#include <gtest/gtest.h>

#include <charconv>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/scpi_parser.h"
#include "acquisition/usbtmc_thread.h"
#include "common/ascii.h"

namespace {

// An identification line of nothing but `fields`, long enough for parseIDN.
std::string line(std::initializer_list<std::string_view> fields) {
    std::string s;
    for (std::string_view f : fields) s.append(f).append(",");
    return s + "1";
}

// The lines that name the row's model: each model mark, with each maker when
// the row has makers, and the prefix.
std::vector<std::string> namingLines(const gp::ScpiModel& m) {
    std::vector<std::string> named;
    for (std::string_view model : m.models) {
        if (m.makers.empty()) named.push_back(line({model}));
        for (std::string_view maker : m.makers) named.push_back(line({maker, model}));
    }
    if (!m.prefix.empty()) named.push_back(std::string(m.prefix) + "1");
    return named;
}

// A reading reply through a parser, or nothing when it is no reading.
std::optional<double> readingOf(SCPIParser& p, const std::string& reply) {
    MeasurementData d;
    if (!p.parseLine(reply.data(), reply.size(), d)) return std::nullopt;
    return d.value;
}

std::string numberText(double v) {
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    return std::string(buf, end);
}

bool holdsWord(const gp::ScpiMarks& words, std::string_view w) {
    for (std::string_view x : words)
        if (gp::ascii::equalsNoCase(x, w)) return true;
    return false;
}

}  // namespace

TEST(ScpiModels, EveryRowsMarksNameItsModelInEveryReader) {
    for (const gp::ScpiModel& m : gp::kScpiModels) {
        SCOPED_TRACE(m.name);

        // parseDeviceType: the lines that name the model.
        const std::vector<std::string> named = namingLines(m);
        EXPECT_FALSE(named.empty());
        for (const std::string& s : named) EXPECT_EQ(SCPIParser::parseDeviceType(s), m.type) << s;

        // parseIDN, the OWON/other-family check and the USBTMC worker: each
        // family mark alone, with firmware old enough for the swap.
        for (std::string_view mark : m.family) {
            const std::string s = line({mark, "V4.2"});
            SCPIParser p;
            std::string idn;
            ASSERT_TRUE(p.parseIDN(s.data(), s.size(), idn)) << s;
            EXPECT_EQ(idn, s);
            EXPECT_EQ(SCPIParser::isOwonFamilyIdn(s), m.owonFamily) << s;
            ASSERT_NE(p.model, nullptr) << s;
            EXPECT_TRUE(p.model->family.foundIn(s)) << s;
            EXPECT_EQ(p.swapDiodeContinuity, m.firmwareSwap.foundIn(s)) << s;
            SCPIParser usbtmc;
            std::string idText;
            EXPECT_TRUE(usbtmcIdentification(usbtmc, s, idText)) << s;
            EXPECT_EQ(idText, s);
        }

        // The USBTMC worker takes its marks in any case, also where parseIDN
        // does not.
        for (std::string_view mark : m.usbtmc) {
            for (const std::string& s : {line({mark}), gp::ascii::lower(line({mark}))}) {
                SCPIParser usbtmc;
                std::string idText;
                EXPECT_TRUE(usbtmcIdentification(usbtmc, s, idText)) << s;
                EXPECT_EQ(idText, s);
            }
        }

        // The firmware swap: before 4.3 only, never beside a swapUnless mark.
        for (std::string_view mark : m.firmwareSwap) {
            struct Case {
                std::string text;
                bool swap;
            };
            std::vector<Case> cases = {{line({mark, "V4.2.1"}), true}, {line({mark, "V4.3.0"}), false}};
            for (std::string_view unless : m.swapUnless) cases.push_back({line({unless, mark, "V4.2.1"}), false});
            for (const Case& c : cases) {
                SCPIParser p;
                std::string idn;
                ASSERT_TRUE(p.parseIDN(c.text.data(), c.text.size(), idn)) << c.text;
                EXPECT_EQ(p.swapDiodeContinuity, c.swap) << c.text;
            }
        }

        // The serial worker's measurement query, which it asks by type.
        EXPECT_STREQ(gp::scpiMeasureQuery(m.type), m.measureQuery);
    }
}

// Every row's overload rule through the parser, identified by each line that
// names its model: each of its words and the common ones, signed and in
// either case, is an overload with its sign, and so is a reading at or past
// its bound; one under the bound, or any where it has none, is the number.
// Another row's own word is no reading of it.
TEST(ScpiModels, EveryRowsOverloadWordsAndBoundThroughTheParser) {
    constexpr double kOl = kScpiOverloadValue;
    int identified = 0;
    for (const gp::ScpiModel& m : gp::kScpiModels) {
        SCOPED_TRACE(m.name);
        if (m.family.empty()) continue;  // parseIDN takes no line of it alone
        for (const std::string& s : namingLines(m)) {
            SCOPED_TRACE(s);
            SCPIParser p;
            std::string idn;
            ASSERT_TRUE(p.parseIDN(s.data(), s.size(), idn));
            ASSERT_EQ(p.model, &m);
            ++identified;
            std::vector<std::string_view> words(gp::kReadingOverloadWords.begin(), gp::kReadingOverloadWords.end());
            words.insert(words.end(), m.overloadWords.begin(), m.overloadWords.end());
            for (std::string_view w : words) {
                for (const std::string& text : {std::string(w), gp::ascii::upper(std::string(w))}) {
                    EXPECT_EQ(readingOf(p, text), kOl) << text;
                    EXPECT_EQ(readingOf(p, "+" + text), kOl) << text;
                    EXPECT_EQ(readingOf(p, "-" + text), -kOl) << text;
                }
            }
            if (m.overloadFrom > 0) {
                for (double v : {m.overloadFrom, m.overloadFrom * 4}) {
                    EXPECT_EQ(readingOf(p, numberText(v)), kOl) << v;
                    EXPECT_EQ(readingOf(p, numberText(-v)), -kOl) << v;
                }
                const double under = m.overloadFrom * 0.999;
                EXPECT_EQ(readingOf(p, numberText(under)), under);
                EXPECT_EQ(readingOf(p, numberText(-under)), -under);
            } else {
                // The OWON family's bound is no other model's.
                EXPECT_EQ(readingOf(p, numberText(gp::kOwonOverloadFrom)), gp::kOwonOverloadFrom);
                EXPECT_EQ(readingOf(p, "-1E+12"), -1e12);
            }
            for (const gp::ScpiModel& other : gp::kScpiModels) {
                for (std::string_view w : other.overloadWords) {
                    if (!holdsWord(m.overloadWords, w) && !holdsWord(gp::kReadingOverloadWords, w)) {
                        EXPECT_EQ(readingOf(p, std::string(w)), std::nullopt) << w;
                    }
                }
            }
        }
    }
    EXPECT_GT(identified, 0);
}

// Every row of the SCPI model table through every reader of an
// identification line: the row's marks name its model in each of them, so no
// reader keeps marks of its own, and a row that an earlier row shadows fails.
#include "acquisition/scpi_models.h"

#include <gtest/gtest.h>

#include <initializer_list>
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

}  // namespace

TEST(ScpiModels, EveryRowsMarksNameItsModelInEveryReader) {
    for (const gp::ScpiModel& m : gp::kScpiModels) {
        SCOPED_TRACE(m.name);

        // parseDeviceType: each model mark, with each maker when the row has
        // makers, and the prefix.
        std::vector<std::string> named;
        for (std::string_view model : m.models) {
            if (m.makers.empty()) named.push_back(line({model}));
            for (std::string_view maker : m.makers) named.push_back(line({maker, model}));
        }
        if (!m.prefix.empty()) named.push_back(std::string(m.prefix) + "1");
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
            EXPECT_EQ(p.owonOverloads, m.owonFamily) << s;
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

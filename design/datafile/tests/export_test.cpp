/*
 * Converts small generated logs with export turned on and compares the tab-separated export, read
 * back as UTF-8, against the expected header and data rows ending in CR LF; one test checks the
 * export file name rule on its own.
 */
#include "design/datafile/tab_export.h"

#include <gtest/gtest.h>

#include <fstream>

#include "design/datafile/data_file_converter.h"
#include "design/datafile/tests/support/log_fixture.h"

using namespace datafile_test;
using namespace tessaly::datafile;

namespace
{

class ExportTest : public LogFolder
{
protected:
    // Two trials of one block; Procedure and Shared at both levels, Shared
    // and Only.Trial missing in the second trial.
    std::string Log() const
    {
        // Trials are logged before the block frame that holds them, each indented one tab per
        // level below the session.
        return Header() + Frame(3, {"Procedure: TP", "Stim.RT: 500", "Only.Trial: x", "Shared: t1"}, "\t\t") +
               Frame(3, {"Procedure: TP", "Stim.RT: 510"}, "\t\t") +
               Frame(2, {"Procedure: BP", "BlockList: 1", "Shared: b1"}, "\t") +
               SessionFrame({"Clock.Scale: 1"});
    }

    std::string Export(const std::string& log, const std::string& definition = "")
    {
        WriteLogFile(Path("run.txt"), log);
        ConvertRequest request;
        request.textLogName = Path("run.txt");
        request.binaryFileName = Path("run.tsdx3");
        request.writeExport = true;
        request.exportFileName = Path("run-Export.txt");
        request.exportColumnDefinition = definition;
        const ConvertResult result = ConvertDataFile(request);
        EXPECT_EQ(result.errorNumber, 0) << result.message;
        return ReadUtf16File(Path("run-Export.txt"));
    }
};

TEST_F(ExportTest, ColumnsByLevelAndNameAndValuesFromTheRecordsAbove)
{
    // Columns go by level, then by name within a level, and a name logged at two levels gets its
    // level in brackets. Trial 2 lacks Only.Trial, giving NULL, and lacks Shared, so Shared[Trial]
    // falls back to the block's b1.
    EXPECT_EQ(
        Export(Log()),
        "ExperimentName\tSubject\tSession\tClock.Scale\tBlock\tBlockList\tProcedure[Block]\tShared[Block]\t"
        "Trial\tOnly.Trial\tProcedure[Trial]\tShared[Trial]\tStim.RT\r\n"
        "Stroop\t7\t2\t1\t1\t1\tBP\tb1\t1\tx\tTP\tt1\t500\r\n"
        "Stroop\t7\t2\t1\t1\t1\tBP\tb1\t2\tNULL\tTP\tb1\t510\r\n");
}

TEST_F(ExportTest, ADefinitionChoosesOrdersAndHidesColumns)
{
    // Listed columns come first in file order and the rest follow. A third field of 1 hides
    // Session, the four-field line adds no column, and both CR LF and LF end a line.
    std::ofstream(Path("columns.csv"))
        << "Subject,x,0\r\nStim.RT,,0\nSession,x,1\na,b,c,d\nExperimentName,,0\n";
    EXPECT_EQ(
        Export(Log(), Path("columns.csv")),
        "Subject\tStim.RT\tExperimentName\tClock.Scale\tBlock\tBlockList\tProcedure[Block]\tShared[Block]\t"
        "Trial\tOnly.Trial\tProcedure[Trial]\tShared[Trial]\r\n"
        "7\t500\tStroop\t1\t1\t1\tBP\tb1\t1\tx\tTP\tt1\r\n"
        "7\t510\tStroop\t1\t1\t1\tBP\tb1\t2\tNULL\tTP\tb1\r\n");
    // A missing definition file is no error: every column is shown.
    EXPECT_EQ(Export(Header() + SessionFrame(), Path("no-such.csv")),
              "ExperimentName\tSubject\tSession\r\nStroop\t7\t2\r\n");
}

TEST_F(ExportTest, ASessionWithoutChildrenWritesOneRowAndValuesStayAsLogged)
{
    // a\\tb is a backslash and a t, and it is written back as it is; an empty value gives an empty
    // field.
    EXPECT_EQ(Export(Header() + SessionFrame({"Note: a\\tb", "Empty: ", "Word: Grüße"})),
              "ExperimentName\tSubject\tSession\tEmpty\tNote\tWord\r\nStroop\t7\t2\t\ta\\tb\tGrüße\r\n");
}

TEST(ExportName, TheSuffixIsAddedUnlessTheNameEndsInTxt)
{
    EXPECT_EQ(TabExport::ExportFileName("/d/run"), "/d/run-Export.txt");
    // The .txt check ignores case, so RUN.TXT keeps its name.
    EXPECT_EQ(TabExport::ExportFileName("/d/RUN.TXT"), "/d/RUN.TXT");
    EXPECT_EQ(TabExport::ExportFileName("/d/run-Export.txt"), "/d/run-Export.txt");
}

} // namespace

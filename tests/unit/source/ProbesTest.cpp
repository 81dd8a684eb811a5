// Whether a file or a directory is there: what the two probes answer, and
// that they leave the file layer as they found it.
#include <string>

#include "source/ExistenceProbes.h"
#include "StepFixture.h"

namespace steps {
namespace {

class ProbesTest : public TwoDriveTest {
  protected:
    void SetUp() override {
        TwoDriveTest::SetUp();
        h.Dir("b/DATA");
        h.File("b/DATA/x.txt", "x");
        h.Floppy('F', h.Temp() + "/empty-drive");
    }
};

TEST_F(ProbesTest, DirectoryAnswers) {
    struct Case {
        std::string Dir;
        bool There;
    };
    for (const Case& c : {Case{"A:\\", true}, Case{"A:", true}, Case{"B:\\DATA", true}, Case{"B:\\DATA\\", true},
                          Case{"b:\\data\\", true}, Case{"B:\\DATA\\X.TXT", false}, Case{"B:\\NONE\\", false},
                          Case{"", false}, Case{"F:\\", false}, Case{"F:", false}, Case{"Q:\\", false}}) {
        EXPECT_EQ(DirExists(Ref(c.Dir)), c.There) << c.Dir;
    }
}

TEST_F(ProbesTest, DirExistsPutsTheOpenModeBack) {
    for (uint8_t mode : {OpenReadOnly, OpenReadWrite}) {
        SetOpenMode(mode);
        DirExists("B:\\DATA\\");
        DirExists("B:\\NONE\\");
        EXPECT_EQ(OpenMode(), mode);
    }
}

TEST_F(ProbesTest, FileAnswers) {
    SetAttributesOf("B:\\DATA\\X.TXT", AttrReadOnly | AttrHidden | AttrSystem);
    struct Case {
        std::string Name;
        bool There;
    };
    for (const Case& c : {Case{"B:\\DATA\\X.TXT", true}, Case{"B:\\DATA", false}, Case{"B:\\DATA\\Y.TXT", false},
                          Case{"", false}, Case{"F:\\X.TXT", false}, Case{"Q:\\X.TXT", false}}) {
        EXPECT_EQ(FileExists(Ref(c.Name)), c.There) << c.Name;
    }
    SetAttributesOf("B:\\DATA\\X.TXT", 0);
}

// Paths of up to 79 characters are answered correctly, not just those that
// fit a 67-character buffer.
TEST_F(ProbesTest, LongNamesAreAnsweredCorrectly) {
    std::string dir = "B:\\" + std::string(40, 'D');
    h.Dir("b/" + std::string(40, 'D'));
    for (int length : {66, 67, 70, 79}) {
        std::string name = dir + "\\" + std::string(static_cast<size_t>(length) - dir.size() - 1, 'N');
        ASSERT_EQ(name.size(), static_cast<size_t>(length));
        EXPECT_FALSE(FileExists(Ref(name))) << length;
        h.File("b/" + std::string(40, 'D') + "/" + name.substr(dir.size() + 1), "n");
        EXPECT_TRUE(FileExists(Ref(name))) << length;
        // A longer name is a different file: never taken for a cut one.
        EXPECT_FALSE(FileExists(Ref(name + "X"))) << length;
    }
}

TEST_F(ProbesTest, ProbesLeaveTheResultOfTheFileLayerAlone) {
    State.IoStatus = 77;
    FileExists("B:\\DATA\\X.TXT");
    FileExists("B:\\NONE.TXT");
    DirExists("B:\\NONE\\");
    EXPECT_EQ(State.IoStatus, 77);
}

}  // namespace
}  // namespace steps

// The document list as owner of image documents: the selection, the
// modified flag, and reloading the documents of an overwritten file.
#include "studio/BatchDoc.h"

#include "documents/FilterDoc.h"
#include "support/GuiTestEnv.h"

#include <gtest/gtest.h>
#include <wx/cmdproc.h>

namespace
{

// Each test puts a list on the stack and gives it heap documents through SetCurrentDocument, never
// deleting them itself because the list takes them over. The checks then read the effect from both
// sides: the list's selection and modified flag, and the document's owner and command history. The
// toolkit is set up once, before the first test.
class BatchDocTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { amtest::EnsureToolkit(); }
};

TEST_F(BatchDocTest, TheCurrentDocumentIsTheSelection)
{
    BatchDoc list;
    EXPECT_EQ(list.GetSelectedCount(), 0);
    EXPECT_EQ(list.GetSingleDocument(), nullptr);
    EXPECT_FALSE(list.closeAutomatically);
    auto* first = new FilterDoc;
    list.SetCurrentDocument(first, true);
    EXPECT_EQ(first->GetOwner(), &list);
    EXPECT_EQ(list.GetSingleDocument(), first);
    // Indexes start at 0, so with one document selected, index 1 is past the end and gives null.
    EXPECT_EQ(list.GetSelectedDocument(1), nullptr);
    first->Modify(true);
    EXPECT_TRUE(list.IsModified()) << "a modified document marks its list";
    auto* second = new FilterDoc;
    list.SetCurrentDocument(second, true); // the first is deleted
    // The pointer first dangles from here on; only second may be used.
    EXPECT_EQ(list.GetSingleDocument(), second);
    list.Modify(false);
}

TEST_F(BatchDocTest, ReloadingReachesOnlyDocumentsOfThatFile)
{
    BatchDoc list;
    auto* doc = new FilterDoc;
    doc->SetFilename("/no/such/folder/a.png", false);
    list.SetCurrentDocument(doc, true);
    list.ReloadDocumentsOfFile("/no/such/folder/b.png");
    // An empty history shows that the other path, b.png, queued nothing.
    EXPECT_TRUE(doc->GetCommandProcessor()->GetCommands().IsEmpty());
    list.ReloadDocumentsOfFile("/no/such/folder/a.png");
    // A fatal check, since the next line dereferences the current command, which an empty history
    // lacks.
    ASSERT_EQ(doc->GetCommandProcessor()->GetCommands().GetCount(), 1u);
    EXPECT_EQ(doc->GetCommandProcessor()->GetCurrentCommand()->GetName(), "Reload Image");
    list.Modify(false);
}

} // namespace

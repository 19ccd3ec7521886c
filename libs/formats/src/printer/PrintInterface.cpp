// The printing module's current printer and print title, as the printer
// format reaches them.
#include "formats/PrintInterface.h"

#include <atomic>

namespace {

std::atomic<hvPrinter*> g_printer{nullptr};

String& PrintTitle()
{
    static String title;
    return title;
}

} // namespace

hvPrinterPage::~hvPrinterPage() = default;
hvPrintJob::~hvPrintJob() = default;
hvPrinter::~hvPrinter() = default;

hvPrinter* GetPrinterPageSetup()
{
    return g_printer.load();
}

void SetPrinterPageSetup(hvPrinter* printer)
{
    g_printer = printer;
}

String GetPrintTitle()
{
    return PrintTitle();
}

void SetPrintTitle(const String& title)
{
    PrintTitle() = title;
}

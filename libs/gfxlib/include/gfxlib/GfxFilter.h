// Base class of every image filter of the engine.
//
// A filter produces the lines of a rectangle of its output, reading its
// inputs through the accessors its host hands out. Factories create filters
// (one per kind, see GfxFilterRegistry.h); a run is Setup, RunLines, Finish,
// and one filter object may serve several runs, one at a time, with a
// different rectangle each time.
#pragma once

#include "tessary/Geometry.h"
#include "tessary/PixelFormat.h"
#include "tessary/String.h"

#include <cstdint>
#include <memory>

class GfxFilterHost;
class ImageAccessor;
class IxaImage;
class IxaImageAccessor;

class GfxFilter
{
public:
    // part: the part of the output the filter runs for, -1 for the whole output.
    GfxFilter(GfxFilterHost* host, int part);
    virtual ~GfxFilter();
    GfxFilter(const GfxFilter&) = delete;
    GfxFilter& operator=(const GfxFilter&) = delete;

    // Called once by the kind's factory; filters built from sub-filters create
    // them here. Nothing in the base.
    virtual void Init();
    // Called once per run after the inputs were opened. Nothing in the base.
    virtual void Begin();
    // Called once per run at its end. Nothing in the base.
    virtual void End();
    // Produces the output segment (x, y, width) into destination. The base
    // renders the whole rectangle as one block with ProcessBlock on the first
    // call of a run, then copies the asked segment out of it.
    virtual void ProcessLine(int x, int y, int width, ImageAccessor* destination);
    // Renders the whole rectangle at once. Nothing in the base.
    virtual void ProcessBlock(ImageAccessor* destination);
    // Widens or moves rect (in and out) to the area needed from input. Nothing
    // in the base.
    virtual void AdjustSourceRect(IntRect& rect, int input);
    // The host's image from encoded data (GfxFilterHost::CreateImageFromData).
    virtual IxaImage* CreateImageFromData(const void* data, int width, int height, uint32_t length);
    // Called once per run before the inputs are opened. Nothing in the base.
    virtual void Prepare();
    // Where the lines of the run's rectangle land in the destination,
    // relative to the rectangle: a filter that writes line y at y + dy from
    // column x + dx says (dx, dy). Known before Setup. (0, 0) in the base.
    virtual IntPoint GetOutputOffset();

    // Starts a run over rect of a destination of destWidth x destHeight pixels
    // in format: Prepare, opens each input on the area AdjustSourceRect asks
    // for, then Begin.
    void Setup(const IntRect& rect, int destWidth, int destHeight, const PixelFormat& format);
    // Produces every line of the rectangle into destination, testing for abort
    // before each line and reporting progress under the progress id. Stops at
    // an abort or a failure.
    void RunLines(ImageAccessor* destination);
    // Ends the run: closes the inputs, ends the progress, End, frees the block.
    void Finish();

    GfxFilterHost* GetHost() const { return m_host; }
    int GetPart() const { return m_part; }
    int GetProgressId() const { return m_progressId; }
    void SetProgressId(int id) { m_progressId = id; }
    const IntRect& GetRect() const { return m_rect; }
    const PixelFormat& GetOutputFormat() const { return m_outputFormat; }
    // True once the host reported an abort during this run.
    bool IsAborted() const { return m_aborted; }
    // True when the filter could not produce its output in this run; the run
    // stops and its driver reports GetError.
    bool HasFailed() const { return !m_error.IsEmpty(); }
    const String& GetError() const { return m_error; }

protected:
    // Ends the run with an error; the first message of a run is kept.
    void Fail(const char* message);

    IntRect m_rect;
    int m_destWidth = 0;
    int m_destHeight = 0;
    PixelFormat m_outputFormat;
    int m_part;
    int m_progressId = 0;
    bool m_isCombined = false;
    bool m_perLine = false;
    std::unique_ptr<IxaImage> m_blockImage;
    std::unique_ptr<IxaImageAccessor> m_blockAccessor;
    GfxFilterHost* m_host;
    bool m_hostLineMode = true;
    bool m_aborted = false;

private:
    bool RenderBlock(ImageAccessor* destination);
    void ReportProgress(int line, double fraction);
    int InputCount() const;

    String m_error;
};

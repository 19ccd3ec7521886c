// The accessor through which the K-Ribbon XL method hands 16-bit lines to and
// from its engine: another accessor (the inner one) seen in the 16-bit
// working layout of its colour model, clamped at the edges. Written lines
// may get dither noise and may go to a line post-process (the streaming
// unsharp mask) instead of the inner accessor.
#pragma once

#include "gfxlib/ImageAccessor.h"

#include <cstdint>
#include <vector>

// What receives the lines written through a QvxViewImageAccessor in place of
// its inner accessor, in the inner accessor's layout, one per row in order.
class QvxLineSink
{
public:
    virtual ~QvxLineSink() = default;
    virtual void ProcessLine(int row, int width, const void* line) = 0;
};

class QvxViewImageAccessor : public ImageAccessor
{
public:
    // inner is not owned; its layout is read once, here.
    explicit QvxViewImageAccessor(ImageAccessor* inner);
    ~QvxViewImageAccessor() override;

    int GetWidth() override;
    int GetHeight() override;
    // The inner line converted to this accessor's layout. Safe on several
    // threads at once.
    void ReadLine(int x, int y, int width, void* destination, const void* reader) override;
    // Dither (when on), conversion to the inner layout, then the post-process
    // (when set) or the inner accessor; then OnLineWritten. Without a
    // post-process, safe on several threads at once for different rows.
    void WriteLine(int x, int y, int width, const void* source, const void* writer) override;
    // Without a post-process, rows go to the inner accessor each on its own,
    // from any thread, when the inner accessor takes them so.
    bool TakesRowsInAnyOrder() override;
    // Called after every written line (from the writing thread); nothing here.
    virtual void OnLineWritten(int y);

    // For the run that sets them: the post-process (not owned; null for none),
    // and the dither noise of amplitude (2^bits x amount) added to written
    // lines with the seed y x 139 + x.
    void SetPostProcess(QvxLineSink* postProcess) { m_postProcess = postProcess; }
    void SetDither(bool dither, int amplitude)
    {
        m_dither = dither;
        m_ditherAmplitude = amplitude;
    }
    bool IsDithering() const { return m_dither; }
    int GetDitherAmplitude() const { return m_ditherAmplitude; }
    QvxLineSink* GetPostProcess() const { return m_postProcess; }
    ImageAccessor* GetInner() const { return m_inner; }

private:
    ImageAccessor* m_inner;
    PixelFormat m_innerFormat;
    QvxLineSink* m_postProcess = nullptr;
    bool m_dither = false;
    int m_ditherAmplitude = 0;
};

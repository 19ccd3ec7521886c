// What the application's filter manager asks of the job it runs for. The
// resize jobs implement it.
#pragma once

class amFilterJob
{
public:
    virtual ~amFilterJob() = default;

    // Whether the job is to stop (the user cancelled it, or it is being
    // replaced); asked before every output line.
    virtual bool IsAborted() = 0;
    // Whether the job saves its result (a save run rather than a preview).
    virtual bool IsSaveJob() const = 0;
};

// Result rows read ahead on a thread of their own (see RowsAhead.h).
#include "engine/RowsAhead.h"

#include "helpers/StopFlag.h"

#include <utility>

// Runs the source on its own thread and queues its rows for the reader; an exception from the
// source travels through the same queue.
RowsAhead::RowsAhead(ResultRowSource source) : source_(std::move(source))
{
    thread_ = std::thread([this, stop = StopFlag::current()] {
        const StopFlag::Scope scope(stop);
        try {
            ResultRow row;
            while (source_(row))
                rows_.push(std::move(row));
            rows_.close();
        } catch (const HandOff<ResultRow>::Abandoned &) {
        } catch (...) {
            rows_.fail(std::current_exception());
        }
    });
}

RowsAhead::~RowsAhead()
{
    // Must precede join: a thread waiting for room would otherwise never end.
    rows_.abandon();
    thread_.join();
}

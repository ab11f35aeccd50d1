// Rows of the working store's result tables as the results database receives them. The stored
// texts travel as the bytes the store holds (NUL padding already dropped); the receiver decodes.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <functional>
#include <vector>

// A frame's figures against a reference corpus (see engine/Keyness).
struct ReferenceValues
{
    qint64 freq = 0;
    qint64 docFreq = 0;
    double perMillion = 0.0;
    double ll = 0.0;
    double logRatio = 0.0;
};

struct ResultRow
{
    QByteArray gram; // frame text, UTF-8
    qint32 freq = 0;
    qint32 doc_freq = 0;
    QByteArray ttr;     // per-slot value list, ASCII
    QByteArray entropy; // per-slot value list, ASCII
    // The extra measures as exact values, when the store holds them: freq_pm, dp, then pred_s1 ...
    // pred_s<kMeasureSlots> (0 beyond the run's open slots); empty otherwise.
    std::vector<double> measures;
    // Its figures against a reference corpus, when one was given (after the measures).
    bool hasReference = false;
    ReferenceValues reference;
};

struct SlotResultRow
{
    qint16 slot_id = 0;
    QByteArray gram; // filler, UTF-8
    qint32 freq = 0;
    qint32 doc_freq = 0;
    // freq_pm and dp as exact values, when the store holds them; empty otherwise.
    std::vector<double> measures;
    // The same filler in the same slot of the frame in a reference corpus, when one was given.
    bool hasReference = false;
    qint64 refFreq = 0;
    qint64 refDocFreq = 0;
};

// A walk over a table in stored order: each call fills the row and returns true, or returns false
// at the end. A walker may throw on a read failure.
using ResultRowSource = std::function<bool(ResultRow &)>;
using SlotResultRowSource = std::function<bool(SlotResultRow &)>;

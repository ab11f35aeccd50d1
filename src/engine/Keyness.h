// Keyness of a frame against a reference corpus: its counts there, the two-term log-likelihood and
// the log ratio of its relative frequencies, and the join of the corpus's result rows with the
// reference's, both in the engine's order (the bytes of the frame text).
#pragma once

#include "store/StoreRows.h"

#include <QStringList>
#include <QtGlobal>

class Keyness
{
public:
    // The tokens of both corpora (line-end tokens left out).
    struct Sizes
    {
        qint64 corpus = 0;
        qint64 reference = 0;
    };

    // 2 (a ln(a/E1) + b ln(b/E2)), E1 = N1(a+b)/(N1+N2), E2 = N2(a+b)/(N1+N2), 0 ln 0 = 0; negative
    // when a/N1 < b/N2.
    static double logLikelihood(qint64 a, qint64 b, const Sizes &sizes);
    // log2((a/N1) / (b'/N2)), b' = b, or 0.5 when b = 0 (so that a frame absent there stays finite).
    static double logRatio(qint64 a, qint64 b, const Sizes &sizes);
    // The reference's columns of a row: ref_freq, ref_doc_freq, ref_freq_pm, ll, log_ratio (exact).
    static ReferenceValues values(qint64 a, qint64 b, qint64 bRange, const Sizes &sizes);
    // The column names after the others.
    static QStringList resultColumns();
    // The formulas as the run manifest names them.
    static QStringList formulaNames();

    // The corpus's rows with the reference's values filled in, by a merge of the two walks (each in
    // the engine's order); a frame the reference lacks gets b = 0.
    static ResultRowSource join(ResultRowSource corpus, ResultRowSource reference, const Sizes &sizes);
};

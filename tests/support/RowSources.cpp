// Builders of single result rows for the copies.
#include "support/RowSources.h"

// Builds result rows from plain arguments, field by field, so a test states a row in one
// expression; slotRow() narrows slotId to qint16, so it must fit 16 bits.
ResultRow resultRow(const QByteArray &gram, int freq, int docFreq, const QByteArray &ttr, const QByteArray &entropy)
{
    ResultRow r;
    r.gram = gram;
    r.freq = freq;
    r.doc_freq = docFreq;
    r.ttr = ttr;
    r.entropy = entropy;
    return r;
}

SlotResultRow slotRow(int slotId, const QByteArray &gram, int freq, int docFreq)
{
    SlotResultRow r;
    r.slot_id = qint16(slotId);
    r.gram = gram;
    r.freq = freq;
    r.doc_freq = docFreq;
    return r;
}

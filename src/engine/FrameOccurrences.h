// The occurrences of one frame found on the token ids, for a break-down when no grams table was
// kept: the rows of grams whose stored frame text is the one asked for, rebuilt from the tokens
// in the order grams holds them (generation order: length, span start, slot pattern). A span
// qualifies when the words of the frame stand at their places; the frame text each of its slot
// patterns gives, cut to the field as stored, decides.
#pragma once

#include "store/StoreRecords.h"

#include <QByteArray>

#include <functional>

class CorpusTokens;
class FrameBuilder;

namespace FrameOccurrences {

// Visits the rows of every occurrence whose stored frame text is frame (its bytes, at most the
// field width). The builder's joining text must be one blank and the tokens must be clean pieces
// (its keys could be prepared). The stop flag is checked as the search goes on.
void visit(const CorpusTokens &tokens, FrameBuilder &builder, const QByteArray &frame,
           const std::function<void(const GramEntry &)> &visit);

} // namespace FrameOccurrences

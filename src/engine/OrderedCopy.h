// The last part of frame generation: the occurrences written to grams in the order of their frame
// texts, as the sorted rank keys give it, each row rebuilt from the tokens; or, when no grams table
// is kept, counted in that order straight from the records.
#pragma once

class CorpusTokens;
class FrameCounter;
class FrameBuilder;
class FrameSorter;
class TableWriter;

// Writes the rows of grams: the occurrences in key order (rows with equal keys in
// generation order, as the locator is the records' last word), each row rebuilt from the tokens.
void writeOrderedCopy(FrameSorter &sorter, FrameBuilder &builder, const CorpusTokens &tokens, TableWriter &out);
// The occurrences in key order counted by counter, its last frame included.
void countOrderedFrames(FrameSorter &sorter, const FrameBuilder &builder, const CorpusTokens &tokens,
                        FrameCounter &counter);

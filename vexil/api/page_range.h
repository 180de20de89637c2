// page_range.h - page selections such as "1,3,5-9,12-" turned into the
// ordered list of page numbers to copy.
//
// The parser clamps every number to the document's page count (and raises 0
// to 1), keeps the input order, drops later duplicates unless asked to keep
// them, and hands the pages out one at a time through nextPage().
#ifndef VEXIL_API_PAGE_RANGE_H
#define VEXIL_API_PAGE_RANGE_H

#include <vector>

namespace vexil {

enum PageRangeKind {
    PAGE_RANGE_SINGLE = 1,  // N
    PAGE_RANGE_TO = 2,  // -N
    PAGE_RANGE_FROM = 3,  // N-
    PAGE_RANGE_SPAN = 4  // A-B
};

// The longest token an item holds (51 characters and the terminator).
#define PAGE_RANGE_ITEM_TEXT 52
#define PAGE_RANGE_MESSAGE_SIZE 256

struct PageRangeItem {
    char text[PAGE_RANGE_ITEM_TEXT];
    int kind;
    int first;
    int last;
};

class PageRangeParser {
public:
    PageRangeParser();
    ~PageRangeParser();
    PageRangeParser(const PageRangeParser &) = delete;
    PageRangeParser &operator=(const PageRangeParser &) = delete;

    // Splits text in place (its commas are overwritten).  1 on success; 0
    // with message() set.
    int parse(char *text, int maxPage, int keepDuplicates);
    // Classifies one token (1) or rejects it (0).
    int parseItem(PageRangeItem *item, int maxPage);
    void expand();
    void removeDuplicates();
    void appendItem(const PageRangeItem &item);
    // The next page number, 0 when there is none.
    int nextPage();
    int getPageCount() const { return valid; }
    void setSyntaxError(const char *token);
    static int isDigits(const char *text);

    const char *getMessage() const { return message; }
    // The items in the order given.
    const std::vector<PageRangeItem> &items() const { return items_; }
    // The expanded list (removed duplicates hold -1) and its length.
    const int *getPages() const { return pages_.data(); }
    int getTotal() const { return static_cast<int>(pages_.size()); }

private:
    void setMessage(const char *text);
    void clear();

    std::vector<int> pages_;
    int valid = 0;
    int cursor = -1;
    char message[PAGE_RANGE_MESSAGE_SIZE];
    std::vector<PageRangeItem> items_;
};

// Removes leading and trailing blanks (character 32 only) in place.
void trimSpaces(char *text);

}  // namespace vexil

#endif

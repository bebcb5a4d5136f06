#include "engine/browserview.h"

#include <algorithm>

void BrowserView::SetWidth(int width)
{
    resize(std::clamp(width, 0, kMaxWidth), height());
}

void BrowserView::SetHeight(int height)
{
    resize(width(), std::clamp(height, 0, kMaxHeight));
}

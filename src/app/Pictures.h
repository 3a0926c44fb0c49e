#pragma once

#include <QIcon>
#include <QPixmap>

namespace quillon {

// The program's pictures, drawn at start-up instead of being shipped as files.
QIcon NavigatorGlyph(int button); // 0 First .. 9 Refresh
enum class Glyph
{
    Duplicate,
    MoveUp,
    MoveDown,
    Copy,
    Folder,
    Edit,
    Post,
    Cancel
};
QIcon GlyphIcon(Glyph glyph);
QPixmap BrazilFlagPicture();
QPixmap USAFlagPicture();
QPixmap MakerLogo(int width, int height);
QPixmap ProductPicture(int size);

} // namespace quillon

// Transitions that reveal the second picture piece by piece in a random order kept in the effect object:
// whole rows and columns (cross-hatch), square cells (pixelate) and growing circular spots.
#pragma once

#include <cstdint>
#include <vector>

#include "slideshow/effects/effect.h"

namespace slidora {

class CTransitionCrossHatch : public CEffect {
  public:
    ~CTransitionCrossHatch() override { FreeOrder(); }
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
    // W + H entries, each rand() % (W + H): below H a row, else column entry - H.
    void BuildLineOrder(int width, int height);
    void FreeOrder() { order_.clear(); }
    const std::vector<uint16_t>& order() const { return order_; }

  private:
    std::vector<uint16_t> order_;
};

// The cell side for a picture: 8 up to 643 pixels on the longer side, 16 up to 1287, 32, then 64.
int PixelateCellSize(int width, int height);

class CTransitionPixelate : public CEffect {
  public:
    ~CTransitionPixelate() override { FreeOrder(); }
    // Cells of the order's first 2 m entries, m = MulDiv(elapsed, half, total), clipped to the frame;
    // from elapsed = total on the whole second picture. The order lasts as long as the object.
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
    // A permutation of the cell numbers: v = n - 1 down to 0 goes to the (rand() % (v + 1) + 1)-th empty
    // slot. At least four entries (the spare ones 0).
    void BuildCellOrder(int width, int height);
    void FreeOrder() { order_.clear(); }
    const std::vector<uint16_t>& order() const { return order_; }

  private:
    std::vector<uint16_t> order_;
};

class CTransitionSpots : public CEffect {
  public:
    static constexpr int kGrid = 24;  // spot cell and full spot radius
    ~CTransitionSpots() override { FreeSpotPlan(); }
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
    // Spot centres, then the growth of random spots by 1-3 until every spot is full; every draw recorded.
    void BuildSpotPlan(int width, int height);
    void FreeSpotPlan();

    int spotsPerStep() const { return m_nK; }
    const std::vector<int32_t>& x() const { return x_; }
    const std::vector<int32_t>& y() const { return y_; }
    const std::vector<int32_t>& recorded() const { return recorded_; }

  private:
    // The spot a growth event lands on: k, or when it is full the next one not full after it (the one
    // before k when all are full).
    int32_t landing(int32_t k) const;

    int32_t m_nK = 0;
    int32_t full_ = 0;
    std::vector<int32_t> x_, y_, size_, recorded_, root_;
};

}  // namespace slidora

// The intro page's render size: the canvas's device pixels (its box times devicePixelRatio),
// stepped down while frames take longer than the display's frame time and back up when there is
// room again.
//
// The steps: the full size (the scene in its largest 4:3 area, black around it), then 4:3 sizes
// each about 0.85 times as high as the one before, down to 640 x 480. The frames are judged by
// their means over the last second (at least five frames), so that one slow frame (a pause of
// the browser's, the machine's) moves nothing. A step down needs the frames' work to stay above
// 92% of the display's frame time for a third of a second (and five frames), or the frames
// themselves to come more than 6% apart from the display's (what the browser does to show a
// frame, beside the intro's work, takes time as well); a step up needs the work predicted for
// the larger size (by the pixels of its scene) to stay below 70% of it for a second and a half.
// After a step the first half second (and five frames) is not judged, and its frames are not
// counted: the first frames at a size are slow (its buffers, its glyph atlas). A size that had
// to be left again within five seconds of a step up to it is not tried again for a while (3 s,
// doubling with each such retreat, up to a minute): no hunting between two sizes.
"use strict";

// The pixels of the scene at a render size: its largest 4:3 area (the bars around it cost
// next to nothing).
function scenePixels([width, height]) {
  return Math.min(width, height * 4 / 3) * Math.min(height, width * 3 / 4);
}

class RenderSizeControl {
  // options: fixed [w, h] or null; dynamic: whether to step; apply(w, h): uses a size.
  constructor({fixed = null, dynamic = true, apply}) {
    this.fixed = fixed;
    this.dynamic = dynamic && !fixed;
    this.apply = apply;
    this.sizes = [[640, 480]];
    this.level = 0;
    this.displayMs = 1000 / 60;
    this.recent = [];     // {done, work, gap} of the frames judged in the last second (ms)
    this.average = null;  // the frames' mean work (ms)
    this.interval = null; // the mean time from one frame to the next (ms)
    this.lastFrame = 0;   // when the last frame was done
    this.settle = 0;      // frames still to pass before judging
    this.settleUntil = 0; // and the time
    this.over = null;     // since when the work is above the step-down mark (and frames)
    this.under = null;    // since when the work is below the step-up mark
    this.steps = [];      // [time, w, h] of every change, for tests
    this.upAt = 0;        // when the last step up was made
    this.retreats = 0;    // steps down soon after a step up, in a row
    this.noUpUntil = 0;   // no step up before this time
  }

  // The sizes for the element's box at the display's pixel ratio; keeps the step.
  measure(element) {
    if (this.fixed) {
      this.sizes = [this.fixed];
    } else {
      const ratio = globalThis.devicePixelRatio || 1;
      const width = Math.max(1, Math.round(element.clientWidth * ratio));
      const height = Math.max(1, Math.round(element.clientHeight * ratio));
      this.sizes = [[width, height]];
      let h = Math.min(height, Math.floor(width * 3 / 4));
      while (h > 480) {
        h = Math.max(480, Math.round(h * 0.85 / 2) * 2);
        this.sizes.push([Math.round(h * 4 / 3), h]);
      }
    }
    this.level = Math.min(this.level, this.sizes.length - 1);
    this.use(this.level);
  }

  use(level) {
    this.level = level;
    const [w, h] = this.sizes[level];
    this.apply(w, h);
    this.steps.push([performance.now(), w, h]);
    this.recent = [];
    this.average = null;
    this.interval = null;
    this.lastFrame = 0;
    this.settle = 5;
    this.settleUntil = performance.now() + 500;
    this.over = this.under = null;
    this.overFrames = 0;
  }

  // The display's frame time, from the page's animation frames while it is idle: up to 30
  // intervals, until stopWatching (the intro's own frames, which may take longer than the
  // display's, must not count). The fastest fifth of them is the display's pace (a frame held up
  // by the page's loading only lengthens an interval); with fewer than 8 the frame time stays
  // as it was (60 a second at first).
  watchDisplay() {
    this.stopWatching(); // one watch at a time
    const times = [];
    const settle = () => {
      if (times.length < 9) return;
      const gaps = times.slice(1).map((t, k) => t - times[k]).sort((a, b) => a - b);
      const pace = gaps[Math.floor(gaps.length / 5)];
      this.displayMs = Math.min(1000 / 30, Math.max(1000 / 240, pace));
    };
    let watching = true;
    const tick = (now) => {
      if (!watching) return;
      times.push(now);
      if (times.length <= 30) {
        requestAnimationFrame(tick);
        return;
      }
      watching = false;
      settle();
    };
    this.stopWatching = () => {
      if (!watching) return;
      watching = false;
      settle();
    };
    requestAnimationFrame(tick);
  }

  // Ends the display's measurement: the intro's frames begin (watchDisplay sets what it does).
  stopWatching() {}

  // One frame drawn, taking workMs to draw and show.
  frame(workMs) {
    if (!this.dynamic || !(workMs >= 0)) return;
    const now = performance.now();
    const gap = now - this.lastFrame;
    this.lastFrame = now;
    if (this.settle > 0 || now < this.settleUntil) {
      --this.settle;
      return;
    }
    // A gap of more than a quarter second is a pause (a hidden page, a debugger), not the
    // frames' pace.
    this.recent.push({done: now, work: workMs, gap: gap <= 250 ? gap : null});
    while (this.recent.length > 5 && now - this.recent[0].done > 1000) this.recent.shift();
    const gaps = this.recent.filter((f) => f.gap !== null);
    this.average = this.recent.reduce((sum, f) => sum + f.work, 0) / this.recent.length;
    this.interval = gaps.length > 0 ? gaps.reduce((sum, f) => sum + f.gap, 0) / gaps.length
                                    : null;
    const budget = this.displayMs;
    if (this.average > 0.92 * budget || this.interval > 1.06 * budget) {
      if (this.over === null) this.over = now, this.overFrames = 0;
      ++this.overFrames;
    } else {
      this.over = null;
    }
    let roomAbove = false;
    if (this.level > 0) {
      roomAbove = this.average * scenePixels(this.sizes[this.level - 1]) /
          scenePixels(this.sizes[this.level]) < 0.7 * budget;
    }
    if (!roomAbove) this.under = null;
    else if (this.under === null) this.under = now;
    if (this.upAt !== 0 && now - this.upAt >= 5000) {
      this.upAt = 0; // the step up held
      this.retreats = 0;
    }
    if (this.over !== null && now - this.over >= 333 && this.overFrames >= 5 &&
        this.level + 1 < this.sizes.length) {
      if (this.upAt !== 0) {
        this.retreats++;
        this.noUpUntil = now + Math.min(60000, 3000 * 2 ** (this.retreats - 1));
      }
      this.upAt = 0;
      this.use(this.level + 1);
    } else if (this.under !== null && now - this.under >= 1500 && now >= this.noUpUntil) {
      this.upAt = now;
      this.use(this.level - 1);
    }
  }
}

globalThis.RenderSizeControl = RenderSizeControl;

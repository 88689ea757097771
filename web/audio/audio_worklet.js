// The pages' audio processor: plays stereo frames that the page writes ahead of it.
//
// Two ways in, chosen by the page (audio_sink.js):
// - shared: a ring in a SharedArrayBuffer (cross-origin isolated pages): the page's own, of
//   floats, or one of 16-bit samples in a threaded program's memory. control holds Int32
//   counters: [0] frames written (the page's), [1] frames read (ours), [2] render quanta
//   that found the ring short while playing (underruns), [3] the audio frame (currentFrame) at
//   which the last read was made, [4] the loudest sample so far (x 32768). data holds
//   capacity stereo frames, interleaved.
// - messages: the page posts {frames: Float32Array} (interleaved) and we queue them; every few
//   render quanta we post back {read, underruns, frame, peak}.
// Counters wrap at 2^32; only their differences are used.
"use strict";

const kReportQuanta = 8; // messages: a report about every 23 ms at 44100 Hz

class OrvoRingProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions || {};
    this.shared = !!o.control;
    if (this.shared) {
      this.control = new Int32Array(o.control, o.controlOffset, 8);
      this.capacity = o.capacity;
      this.data = o.int16 ? new Int16Array(o.data, o.dataOffset, 2 * o.capacity)
                          : new Float32Array(o.data, o.dataOffset, 2 * o.capacity);
      this.scale = o.int16 ? 1 / 32768 : 1;
    } else {
      this.queue = [];     // Float32Arrays, interleaved
      this.offset = 0;     // frames of queue[0] already played
      this.written = 0;
      this.read = 0;
      this.underruns = 0;
      this.peak = 0;
      this.quanta = 0;
      this.port.onmessage = (e) => this.receive(e.data);
    }
    this.started = false; // underruns count only once sound has begun
    this.closed = false;
  }

  receive(message) {
    if (message.frames) {
      this.queue.push(message.frames);
      this.written = (this.written + message.frames.length / 2) | 0;
    } else if (message.flush) {
      this.queue = [];
      this.offset = 0;
      this.read = this.written;
      this.started = false;
    } else if (message.close) {
      this.closed = true;
    }
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    const frames = left.length;
    const got = this.shared ? this.fromRing(left, right, frames)
                            : this.fromQueue(left, right, frames);
    let peak = 0;
    for (let k = 0; k < got; ++k) {
      peak = Math.max(peak, Math.abs(left[k]), Math.abs(right[k]));
    }
    left.fill(0, got);
    if (right !== left) right.fill(0, got);
    if (got > 0) this.started = true;
    const short = this.started && got < frames;
    if (this.shared) {
      if (short) Atomics.add(this.control, 2, 1);
      Atomics.store(this.control, 3, currentFrame | 0);
      const p = Math.round(peak * 32768);
      if (p > Atomics.load(this.control, 4)) Atomics.store(this.control, 4, p);
    } else {
      if (short) this.underruns++;
      this.peak = Math.max(this.peak, Math.round(peak * 32768));
      if (++this.quanta % kReportQuanta === 0 || short) {
        this.port.postMessage({read: this.read, underruns: this.underruns,
                               frame: currentFrame | 0, peak: this.peak});
      }
    }
    return !this.closed;
  }

  fromRing(left, right, frames) {
    const written = Atomics.load(this.control, 0);
    let read = Atomics.load(this.control, 1);
    const got = Math.min(frames, (written - read) | 0);
    for (let k = 0; k < got; ++k) {
      const at = 2 * ((read >>> 0) % this.capacity);
      left[k] = this.data[at] * this.scale;
      right[k] = this.data[at + 1] * this.scale;
      read = (read + 1) | 0;
    }
    Atomics.store(this.control, 1, read);
    return Math.max(0, got);
  }

  fromQueue(left, right, frames) {
    let got = 0;
    while (got < frames && this.queue.length) {
      const block = this.queue[0];
      const available = block.length / 2 - this.offset;
      const n = Math.min(available, frames - got);
      for (let k = 0; k < n; ++k) {
        left[got + k] = block[2 * (this.offset + k)];
        right[got + k] = block[2 * (this.offset + k) + 1];
      }
      got += n;
      this.offset += n;
      if (this.offset * 2 >= block.length) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    this.read = (this.read + got) | 0;
    return got;
  }
}

registerProcessor("orvo-ring", OrvoRingProcessor);

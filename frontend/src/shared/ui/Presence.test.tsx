import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Presence } from './Presence';

const items = (container: HTMLElement) =>
  [...container.querySelectorAll('p')].map((p) => `${p.textContent}:${p.getAttribute('data-presence') ?? 'shown'}`);

// The test page has no style sheet, so the leaving animation is stood in for: a leaving element animates
// until the test ends its animation (or, with animations off, not at all).
let animationsOn = true;
const ended = new WeakSet<Element>();

function endAnimation(container: HTMLElement, text: string) {
  const element = [...container.querySelectorAll('p')].find((p) => p.textContent === text)!;
  ended.add(element);
  act(() => {
    element.dispatchEvent(new Event('animationend', { bubbles: true }));
  });
}

function Show({ id, wait = false, initial = true }: { id: string | null; wait?: boolean; initial?: boolean }) {
  return (
    <Presence wait={wait} initial={initial}>
      {id && <p key={id}>{id}</p>}
    </Presence>
  );
}

describe('Presence', () => {
  const original = Element.prototype.getAnimations;
  beforeEach(() => {
    animationsOn = true;
    Element.prototype.getAnimations = function (this: Element) {
      const leaving = this.getAttribute('data-presence') === 'leaving';
      return (animationsOn && leaving && !ended.has(this) ? [{ playState: 'running' }] : []) as Animation[];
    };
  });
  afterEach(() => {
    Element.prototype.getAnimations = original;
  });

  it('keeps a leaving child beside the arriving one until its animation ends', () => {
    const { container, rerender } = render(<Show id="a" />);
    expect(items(container)).toEqual(['a:entering']);
    rerender(<Show id="b" />);
    expect(items(container)).toEqual(['a:leaving', 'b:entering']);
    endAnimation(container, 'a');
    expect(items(container)).toEqual(['b:entering']);
    rerender(<Show id={null} />);
    expect(items(container)).toEqual(['b:leaving']);
    endAnimation(container, 'b');
    expect(items(container)).toEqual([]);
  });

  it('removes a leaving child at once when it has no animation', () => {
    animationsOn = false;
    const { container, rerender } = render(<Show id="a" />);
    rerender(<Show id="b" />);
    expect(items(container)).toEqual(['b:entering']);
  });

  it('with wait, brings the next child in only after the last one left, skipping one never shown', () => {
    const { container, rerender } = render(<Show id="a" wait initial={false} />);
    expect(items(container)).toEqual(['a:shown']);
    rerender(<Show id="b" wait initial={false} />);
    expect(items(container)).toEqual(['a:leaving']);
    rerender(<Show id="c" wait initial={false} />);
    endAnimation(container, 'a');
    expect(items(container)).toEqual(['c:entering']);
  });

  it('keeps the same element when its child comes back while leaving', () => {
    const { container, rerender } = render(<Show id="a" />);
    const first = container.querySelector('p');
    rerender(<Show id={null} />);
    rerender(<Show id="a" />);
    expect(items(container)).toEqual(['a:entering']);
    expect(container.querySelector('p')).toBe(first);
  });
});

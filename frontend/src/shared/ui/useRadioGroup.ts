// One keyboard behaviour for every row of mutually exclusive choices: the group is a single Tab stop
// (the chosen option, or the first one that can be chosen when none is), and the arrow keys move
// through the options and choose as they go, wrapping at both ends; Home and End jump to the first
// and last. Disabled options are passed over.
import { useRef, type KeyboardEvent } from 'react';

export interface RadioOption<T> {
  id: T;
  disabled?: boolean;
}

const STEPS: Record<string, 1 | -1> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

/** The index reached from `from` by `step` over the enabled options, wrapping; `from` itself when alone. */
function nextEnabled(enabled: readonly boolean[], from: number, step: 1 | -1): number {
  const count = enabled.length;
  for (let k = 1; k <= count; k += 1) {
    const index = (((from + step * k) % count) + count) % count;
    if (enabled[index]) return index;
  }
  return from;
}

export function useRadioGroup<T>(options: readonly RadioOption<T>[], value: T | null, choose: (id: T) => void) {
  const elements = useRef<(HTMLElement | null)[]>([]);
  const enabled = options.map((option) => !option.disabled);
  const checked = options.findIndex((option, i) => option.id === value && enabled[i]);
  const tabStop = checked >= 0 ? checked : enabled.indexOf(true);

  const onKeyDown = (index: number, event: KeyboardEvent<HTMLElement>) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    let target: number;
    if (event.key in STEPS) target = nextEnabled(enabled, index, STEPS[event.key]);
    else if (event.key === 'Home') target = enabled.indexOf(true);
    else if (event.key === 'End') target = enabled.lastIndexOf(true);
    else return;
    // The arrows would otherwise scroll the view under the group.
    event.preventDefault();
    if (target < 0) return;
    elements.current[target]?.focus();
    if (options[target].id !== value) choose(options[target].id);
  };

  return {
    /** Spread on the element around the options. */
    group: (label?: string) => ({ role: 'radiogroup' as const, 'aria-label': label }),
    /** Spread on the option at `index` (a button). */
    radio: (index: number) => ({
      role: 'radio' as const,
      'aria-checked': options[index].id === value,
      tabIndex: index === tabStop ? 0 : -1,
      disabled: options[index].disabled,
      ref: (element: HTMLElement | null) => {
        elements.current[index] = element;
      },
      onKeyDown: (event: KeyboardEvent<HTMLElement>) => onKeyDown(index, event),
      onClick: () => choose(options[index].id),
    }),
  };
}

// Keeps an element that has just gone on screen while it plays its leaving animation, so views, notices and
// menus leave as smoothly as they come. The animations themselves are CSS: a child arriving after the first
// render carries `data-presence="entering"`, a leaving one `data-presence="leaving"` until its animation has
// ended (at once when it has none). One keyed child at a time; with `wait`, the next child comes in only
// once the previous one is gone.
import {
  cloneElement,
  isValidElement,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type Key,
  type ReactElement,
  type ReactNode,
  type Ref,
} from 'react';

type Marked = ReactElement<{ 'data-presence'?: string; ref?: Ref<Element> }>;

function Slot({ element, state, onGone }: { element: Marked; state: 'shown' | 'entering' | 'leaving'; onGone: () => void }) {
  const node = useRef<Element | null>(null);
  useEffect(() => {
    const target = node.current;
    if (state !== 'leaving') return;
    const animating = () => target?.getAnimations?.().some((animation) => animation.playState === 'running') ?? false;
    if (!animating()) {
      onGone();
      return;
    }
    // The arriving animation cut short ends here too; the element goes once nothing runs on it.
    const ended = (event: Event) => {
      if (event.target === target && !animating()) onGone();
    };
    target!.addEventListener('animationend', ended);
    target!.addEventListener('animationcancel', ended);
    return () => {
      target!.removeEventListener('animationend', ended);
      target!.removeEventListener('animationcancel', ended);
    };
  }, [state, onGone]);
  return cloneElement(element, { ref: node, 'data-presence': state === 'shown' ? undefined : state });
}

export function Presence({
  children,
  wait = false,
  initial = true,
}: {
  children: ReactNode;
  wait?: boolean;
  /** False: the child present at the first render appears without its entering animation. */
  initial?: boolean;
}) {
  const current = isValidElement(children) ? (children as Marked) : null;
  const currentKey: Key | null = current?.key ?? null;
  const [leaving, setLeaving] = useState<Marked[]>([]);
  const [firstKey] = useState(initial ? null : currentKey);
  // The element as last put on screen, so the one that leaves keeps the look it had.
  const lastShown = useRef<Marked | null>(current);
  const [shownKey, setShownKey] = useState<Key | null>(currentKey);

  if (shownKey !== currentKey) {
    const gone = lastShown.current;
    setShownKey(currentKey);
    setLeaving((list) => [...list.filter((e) => e.key !== currentKey && e.key !== gone?.key), ...(gone ? [gone] : [])]);
  }

  const showCurrent = current !== null && !(wait && leaving.length > 0);
  useLayoutEffect(() => {
    // A child held back by `wait` was never on screen, so it has nothing to leave with.
    lastShown.current = showCurrent ? current : null;
  });

  const remove = useRef(new Map<Key, () => void>());
  const goneHandler = (key: Key) => {
    let handler = remove.current.get(key);
    if (!handler) {
      handler = () => {
        remove.current.delete(key);
        setLeaving((list) => list.filter((e) => e.key !== key));
      };
      remove.current.set(key, handler);
    }
    return handler;
  };

  // One flat list, so a child that comes back while leaving keeps its element.
  const slots = leaving.map((element) => (
    <Slot key={element.key} element={element} state="leaving" onGone={goneHandler(element.key!)} />
  ));
  if (showCurrent) {
    slots.push(
      <Slot
        key={currentKey}
        element={current}
        state={currentKey === firstKey ? 'shown' : 'entering'}
        onGone={goneHandler(currentKey!)}
      />,
    );
  }
  return <>{slots}</>;
}

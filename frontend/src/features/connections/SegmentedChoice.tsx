// A row of segments of which one is chosen, as the connection filter and the new connection's source
// both show it.
import { useRadioGroup } from '../../shared/ui/useRadioGroup';

export function SegmentedChoice<T>({
  label,
  options,
  value,
  onChange,
  disabled,
}: {
  label: string;
  options: readonly { id: T; label: string }[];
  value: T;
  onChange: (id: T) => void;
  disabled?: boolean;
}) {
  const radios = useRadioGroup(
    options.map((option) => ({ id: option.id, disabled })),
    value,
    onChange,
  );
  return (
    <div className="segmented" {...radios.group(label)}>
      {options.map((option, index) => (
        <button
          key={option.label}
          type="button"
          {...radios.radio(index)}
          className={value === option.id ? 'segment active' : 'segment'}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
